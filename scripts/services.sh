# Private test services: an X server and a PulseAudio server with a null sink, each on its own
# socket, stopped by the process ids recorded here. Source this file, then call the functions.

TAKTORA_SERVICE_PIDS=()
TAKTORA_SERVICE_DIR=""

services_dir() {
  if [ -z "$TAKTORA_SERVICE_DIR" ]; then
    TAKTORA_SERVICE_DIR=$(mktemp -d /tmp/taktora-services.XXXXXX)
    chmod 700 "$TAKTORA_SERVICE_DIR"
  fi
}

# Starts Xvfb on a display it picks itself and exports DISPLAY.
start_xvfb() {
  services_dir
  local fifo="$TAKTORA_SERVICE_DIR/xvfb-display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" \
    >"$TAKTORA_SERVICE_DIR/xvfb.log" 2>&1 &
  TAKTORA_SERVICE_PIDS+=($!)
  local display
  read -r -t 20 display <"$fifo" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$display"
}

# Starts openbox on $DISPLAY, so windows get a frame, focus and alt+F4 as on a desktop.
start_openbox() {
  services_dir
  mkdir -p "$TAKTORA_SERVICE_DIR/openbox-home"
  HOME="$TAKTORA_SERVICE_DIR/openbox-home" openbox --sm-disable >"$TAKTORA_SERVICE_DIR/openbox.log" 2>&1 &
  TAKTORA_SERVICE_PIDS+=($!)
  local i
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "openbox did not start" >&2
  return 1
}

# Starts a private PulseAudio server with a null sink named taktora and exports PULSE_SERVER.
# The sink runs at 48 kHz, the rate of the program's stream and of most sound cards. At 44.1 kHz
# its 2 ms blocks are no whole number of frames: it then runs 0.05 % fast and starved an 8 ms
# stream 35 to 55 times a minute, at either rate of the stream, against 0 to 2 at 48 kHz.
start_pulse() {
  services_dir
  local dir="$TAKTORA_SERVICE_DIR/pulse"
  mkdir -p "$dir/runtime" "$dir/home"
  chmod 700 "$dir/runtime"
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disable-shm=yes \
      -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
      -L "module-null-sink sink_name=taktora norewinds=1 rate=48000" \
      >"$dir/pulse.log" 2>&1 &
  TAKTORA_SERVICE_PIDS+=($!)
  export PULSE_SERVER="unix:$dir/native"
  local i
  for i in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "PulseAudio did not start; see $dir/pulse.log" >&2
  return 1
}

# Starts a private PipeWire, as Debian 12 desktops run it: a session bus of its own, pipewire,
# WirePlumber and pipewire-pulse, with a null sink named taktora at 48 kHz, and exports
# PULSE_SERVER for it. Everything runs in private folders and is stopped by its pid.
start_pipewire() {
  services_dir
  local dir="$TAKTORA_SERVICE_DIR/pipewire"
  mkdir -p "$dir/runtime" "$dir/config/pipewire/pipewire.conf.d" "$dir/state" "$dir/data"
  chmod 700 "$dir/runtime"
  cat >"$dir/config/pipewire/pipewire.conf.d/50-null.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "taktora"
             media.class = "Audio/Sink" audio.rate = 48000 audio.channels = 2
             audio.position = "FL,FR" object.linger = true monitor.channel-volumes = true } }
]
CONF
  local env=(env -u PIPEWIRE_REMOTE -u PIPEWIRE_LATENCY -u PULSE_LATENCY_MSEC -u PULSE_SERVER
             XDG_RUNTIME_DIR="$dir/runtime" PIPEWIRE_RUNTIME_DIR="$dir/runtime"
             PULSE_RUNTIME_PATH="$dir/runtime/pulse" XDG_CONFIG_HOME="$dir/config"
             XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/data" HOME="$dir"
             DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
  "${env[@]}" dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$dir/bus" \
    --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
  TAKTORA_SERVICE_PIDS+=($!)
  wait_for_path "$dir/bus" || { echo "dbus-daemon did not start" >&2; return 1; }
  "${env[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
  TAKTORA_SERVICE_PIDS+=($!)
  TAKTORA_PIPEWIRE_PID=$!
  wait_for_path "$dir/runtime/pipewire-0" || { echo "pipewire did not start; see $dir/pipewire.log" >&2; return 1; }
  "${env[@]}" wireplumber >"$dir/wireplumber.log" 2>&1 &
  TAKTORA_SERVICE_PIDS+=($!)
  "${env[@]}" pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
  TAKTORA_SERVICE_PIDS+=($!)
  TAKTORA_PIPEWIRE_PULSE_PID=$!
  export PULSE_SERVER="unix:$dir/runtime/pulse/native"
  # PipeWire's own tools (pw-top, pw-metadata) find the server here.
  export PIPEWIRE_RUNTIME_DIR="$dir/runtime"
  local i
  for i in $(seq 100); do
    if pactl list short sinks 2>/dev/null | grep -q $'\ttaktora\t'; then
      pactl set-default-sink taktora && pactl set-default-source taktora.monitor && return 0
    fi
    sleep 0.1
  done
  echo "PipeWire's null sink did not appear; see $dir/*.log" >&2
  return 1
}

wait_for_path() {
  local i
  for i in $(seq 100); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# Points XDG_RUNTIME_DIR at a private 0700 folder, as Qt wants one.
use_private_runtime_dir() {
  services_dir
  export XDG_RUNTIME_DIR="$TAKTORA_SERVICE_DIR/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Everything a user's desktop gives the program: X server, window manager, sound server.
start_desktop() {
  start_xvfb
  start_openbox
  start_pulse
  use_private_runtime_dir
}

stop_services() {
  local pid
  for pid in "${TAKTORA_SERVICE_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${TAKTORA_SERVICE_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  TAKTORA_SERVICE_PIDS=()
  [ -n "$TAKTORA_SERVICE_DIR" ] && rm -rf "$TAKTORA_SERVICE_DIR"
  TAKTORA_SERVICE_DIR=""
}
