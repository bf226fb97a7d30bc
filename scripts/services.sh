# Private test services: an X server, a PulseAudio server and a PipeWire with its PulseAudio
# service, each on its own socket and folders, stopped by the process ids recorded in
# $TAKTORA_SERVICE_DIR/pids. Source this file, then call the functions; or run
#   bash scripts/services.sh restart-sound DIR pulse|pipewire [SECONDS]
# to restart a sound server started from that folder (kill -9, SECONDS without it, then the same
# server again), as a crash and a restart do to a user's desktop.

# Not taken from the environment: a script started by one that has services gets its own, and
# stopping them must leave its parent's running.
TAKTORA_SERVICE_DIR=""

services_dir() {
  if [ -z "$TAKTORA_SERVICE_DIR" ]; then
    TAKTORA_SERVICE_DIR=$(mktemp -d /tmp/taktora-services.XXXXXX)
    chmod 700 "$TAKTORA_SERVICE_DIR"
  fi
  mkdir -p "$TAKTORA_SERVICE_DIR/pids"
  export TAKTORA_SERVICE_DIR
}

# Records the pid of a service by name (a restart records the new one over the old). The shell
# lets go of the job: a restart kills it from another process, and it is stopped by its pid.
track() {
  echo "$2" >"$TAKTORA_SERVICE_DIR/pids/$1"
  disown "$2" 2>/dev/null || true
}

wait_for_path() {
  local i
  for i in $(seq 100); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# Waits until a D-Bus daemon answers on the address $1: its socket's file appears a moment before
# it takes connections.
wait_for_bus() {
  local i
  for i in $(seq 100); do
    dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId       >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

# Waits until a PulseAudio-protocol server answers on $1.
wait_for_pulse() {
  local i
  for i in $(seq 100); do
    PULSE_SERVER="$1" pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Starts Xvfb on a display it picks itself and exports DISPLAY.
start_xvfb() {
  services_dir
  local fifo="$TAKTORA_SERVICE_DIR/xvfb-display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" \
    >"$TAKTORA_SERVICE_DIR/xvfb.log" 2>&1 &
  track xvfb $!
  local display
  read -r -t 20 display <"$fifo" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$display"
}

# Starts openbox on $DISPLAY, so windows get a frame, focus and alt+F4 as on a desktop.
start_openbox() {
  services_dir
  mkdir -p "$TAKTORA_SERVICE_DIR/openbox-home"
  HOME="$TAKTORA_SERVICE_DIR/openbox-home" openbox --sm-disable >"$TAKTORA_SERVICE_DIR/openbox.log" 2>&1 &
  track openbox $!
  local i
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "openbox did not start" >&2
  return 1
}

# The PulseAudio daemon itself, in its folder $TAKTORA_SERVICE_DIR/${1:-pulse} and recorded by that
# name (for start and restart alike).
run_pulse() {
  local name="${1:-pulse}"
  local dir="$TAKTORA_SERVICE_DIR/$name"
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disable-shm=yes \
      -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
      -L "module-null-sink sink_name=taktora norewinds=1 rate=${TAKTORA_SINK_RATE:-48000}" \
      >>"$dir/pulse.log" 2>&1 &
  track "$name" $!
  wait_for_pulse "unix:$dir/native"
}

# Starts a private PulseAudio server with a null sink named taktora and exports PULSE_SERVER
# (and TAKTORA_PULSEAUDIO_SERVER, the same). The sink runs at 48 kHz, the rate of most sound
# cards: at 44.1 kHz its 2 ms blocks are no whole number of frames and it runs 0.05 % fast.
# TAKTORA_SINK_RATE gives the sinks of both servers another rate (44100, as many sinks run).
start_pulse() {
  services_dir
  local dir="$TAKTORA_SERVICE_DIR/pulse"
  mkdir -p "$dir/runtime" "$dir/home"
  chmod 700 "$dir/runtime"
  export PULSE_SERVER="unix:$dir/native"
  export TAKTORA_PULSEAUDIO_SERVER="$PULSE_SERVER"
  run_pulse || { echo "PulseAudio did not start; see $dir/pulse.log" >&2; return 1; }
}

# The environment every PipeWire process of the rig runs in: folders, bus and no settings of
# the caller's that would change them.
pipewire_env() {
  local dir="$TAKTORA_SERVICE_DIR/pipewire"
  PIPEWIRE_ENV=(env -u PIPEWIRE_REMOTE -u PIPEWIRE_LATENCY -u PULSE_LATENCY_MSEC -u PULSE_SERVER
                XDG_RUNTIME_DIR="$dir/runtime" PIPEWIRE_RUNTIME_DIR="$dir/runtime"
                PULSE_RUNTIME_PATH="$dir/runtime/pulse" XDG_CONFIG_HOME="$dir/config"
                XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/data" HOME="$dir"
                DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
}

run_pipewire_pulse() {
  local dir="$TAKTORA_SERVICE_DIR/pipewire"
  pipewire_env
  "${PIPEWIRE_ENV[@]}" pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 &
  track pipewire-pulse $!
  wait_for_pulse "unix:$dir/runtime/pulse/native"
}

# Starts a private PipeWire, as Debian 12 desktops run it: a session bus of its own, pipewire,
# WirePlumber and pipewire-pulse, with a null sink named taktora at 48 kHz. Exports PULSE_SERVER
# and TAKTORA_PIPEWIRE_SERVER for its PulseAudio service, and PIPEWIRE_RUNTIME_DIR for
# PipeWire's own tools (pw-top, pw-metadata).
start_pipewire() {
  services_dir
  local dir="$TAKTORA_SERVICE_DIR/pipewire"
  mkdir -p "$dir/runtime" "$dir/config/pipewire/pipewire.conf.d" "$dir/state" "$dir/data"
  chmod 700 "$dir/runtime"
  local rate="${TAKTORA_SINK_RATE:-48000}"
  cat >"$dir/config/pipewire/pipewire.conf.d/50-null.conf" <<CONF
context.properties = { default.clock.rate = $rate }
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "taktora"
             media.class = "Audio/Sink" audio.rate = $rate audio.channels = 2
             audio.position = "FL,FR" object.linger = true monitor.channel-volumes = true } }
]
CONF
  pipewire_env
  "${PIPEWIRE_ENV[@]}" dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$dir/bus" \
    --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
  track pipewire-dbus $!
  wait_for_bus "unix:path=$dir/bus" || { echo "dbus-daemon did not start" >&2; return 1; }
  "${PIPEWIRE_ENV[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
  track pipewire $!
  wait_for_path "$dir/runtime/pipewire-0" || { echo "pipewire did not start; see $dir/pipewire.log" >&2; return 1; }
  "${PIPEWIRE_ENV[@]}" wireplumber >"$dir/wireplumber.log" 2>&1 &
  track wireplumber $!
  run_pipewire_pulse || { echo "pipewire-pulse did not start; see $dir/pipewire-pulse.log" >&2; return 1; }
  export PULSE_SERVER="unix:$dir/runtime/pulse/native"
  export TAKTORA_PIPEWIRE_SERVER="$PULSE_SERVER"
  export PIPEWIRE_RUNTIME_DIR="$dir/runtime"
  local i
  for i in $(seq 100); do
    if pactl list short sinks 2>/dev/null | grep -q $'\ttaktora\t'; then
      pactl set-default-sink taktora >/dev/null 2>&1 && pactl set-default-source taktora.monitor >/dev/null 2>&1 &&
        return 0
    fi
    sleep 0.1
  done
  echo "PipeWire's null sink did not appear; see $dir/*.log" >&2
  return 1
}

# Kills a sound server outright and starts the same again ($2 seconds later); returns once it
# answers.
restart_sound_server() {
  local name
  case "$1" in
    pulse) name=pulse ;;
    pipewire) name=pipewire-pulse ;;
    *) echo "restart_sound_server: pulse or pipewire" >&2; return 2 ;;
  esac
  local pid
  pid=$(cat "$TAKTORA_SERVICE_DIR/pids/$name")
  kill -9 "$pid" 2>/dev/null || true
  local i
  for i in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  sleep "${2:-0}"
  if [ "$1" = pulse ]; then run_pulse; else run_pipewire_pulse; fi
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

# Stops every service by its recorded pid: TERM, then KILL after 5 s.
stop_services() {
  [ -n "$TAKTORA_SERVICE_DIR" ] || return 0
  local pids=() f pid i
  # Wine's services outlive a server that is only killed: its own kill ends every process of the
  # prefix, and the server's recorded pid is then waited for below.
  [ -e "$TAKTORA_SERVICE_DIR/pids/wineserver" ] &&
    WINEPREFIX="$TAKTORA_SERVICE_DIR/wine" timeout 10 wineserver -k </dev/null >/dev/null 2>&1
  for f in "$TAKTORA_SERVICE_DIR"/pids/*; do
    [ -e "$f" ] && pids+=("$(cat "$f")")
  done
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for i in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ $alive = 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$TAKTORA_SERVICE_DIR"
  TAKTORA_SERVICE_DIR=""
}

# The unprivileged user the tests and benchmarks run the program as, so what they measure is
# what a desktop user gets: made if missing (a system user, no login), with a home and a 0700
# runtime folder of its own in the services folder. The private servers' sockets are opened to
# it: the services folder and the runtime folders on the way are made traversable (not
# listable). Exports TAKTORA_TEST_USER, TAKTORA_RUN_AS_HOME and TAKTORA_RUN_AS_RUNTIME_DIR;
# harness/desk/ runs the program as the user named in TAKTORA_RUN_AS, which the end-to-end
# tests and the heard benchmark set to the test user. Call it after the servers have started.
TAKTORA_TEST_USER=taktora-test
use_test_user() {
  services_dir
  id -u "$TAKTORA_TEST_USER" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$TAKTORA_TEST_USER"
  local dir="$TAKTORA_SERVICE_DIR/user"
  mkdir -p "$dir/home" "$dir/runtime"
  chown "$TAKTORA_TEST_USER:" "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  chmod 711 "$TAKTORA_SERVICE_DIR" "$dir"
  local d
  for d in "$TAKTORA_SERVICE_DIR/pulse" "$TAKTORA_SERVICE_DIR/pipewire" \
           "$TAKTORA_SERVICE_DIR/pipewire/runtime" "$TAKTORA_SERVICE_DIR/pipewire/runtime/pulse"; do
    [ -d "$d" ] && chmod 711 "$d"
  done
  export TAKTORA_TEST_USER
  export TAKTORA_RUN_AS_HOME="$dir/home"
  export TAKTORA_RUN_AS_RUNTIME_DIR="$dir/runtime"
  # The user's own session bus, as a desktop session has one: without it the toolkit's
  # accessibility bridge asks D-Bus to autolaunch a bus through the X server, which at times
  # never answers and holds the window back for good.
  if [ ! -e "$TAKTORA_SERVICE_DIR/pids/user-session-bus" ]; then
    setpriv --reuid="$(id -u "$TAKTORA_TEST_USER")" --regid="$(id -g "$TAKTORA_TEST_USER")" --init-groups -- \
      dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$dir/runtime/bus" \
      --nofork --nopidfile >"$dir/session-bus.log" 2>&1 &
    track user-session-bus $!
    wait_for_path "$dir/runtime/bus" || { echo "the test user's session bus did not start" >&2; return 1; }
  fi
  export TAKTORA_RUN_AS_SESSION_BUS="unix:path=$dir/runtime/bus"
}

# Waits until a name has an owner on the bus at $1.
wait_for_bus_name() {
  local i
  for i in $(seq 100); do
    dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      "string:$2" 2>/dev/null | grep -q 'boolean true' && return 0
    sleep 0.05
  done
  return 1
}

# RealtimeKit as a desktop has it, privately: a system bus of its own (the system bus's policy
# and service rules, on a private socket), polkit on it with one rule, which grants
# RealtimeKit's requests to the test user (a desktop grants them to the user at the seat; the
# test user has no session, which the shipped policy refuses), and rtkit-daemon. Exports
# DBUS_SYSTEM_BUS_ADDRESS, for the program and the tools. polkitd reads rules only from the
# system's folders: it runs in a mount namespace of its own where the private folder stands
# over /etc/polkit-1/rules.d. rtkit-daemon logs to a file here, not to syslog, so its own limit
# on the size of files it writes (0) is left off; and the rig starts dozens of programs within
# its 20 s burst window, so that allowance is raised.
start_rtkit() {
  services_dir
  local dir="$TAKTORA_SERVICE_DIR/system-bus"
  mkdir -p "$dir/rules.d"
  # polkitd and rtkit-daemon reach the socket after dropping to their own users.
  chmod 711 "$TAKTORA_SERVICE_DIR"
  chmod 755 "$dir"
  cat >"$dir/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=$dir/socket</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
CONF
  cat >"$dir/rules.d/50-taktora-test.rules" <<RULES
polkit.addRule(function(action, subject) {
  if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0 && subject.user == "$TAKTORA_TEST_USER")
    return polkit.Result.YES;
});
RULES
  local bus="unix:path=$dir/socket"
  dbus-daemon --config-file="$dir/system.conf" --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
  track system-dbus $!
  wait_for_bus "$bus" || { echo "the system bus did not start; see $dir/dbus.log" >&2; return 1; }
  DBUS_SYSTEM_BUS_ADDRESS="$bus" unshare --mount --propagation private \
    sh -c 'mount --bind "$1" /etc/polkit-1/rules.d && exec /usr/lib/polkit-1/polkitd --no-debug' sh "$dir/rules.d" \
    >"$dir/polkitd.log" 2>&1 &
  track polkitd $!
  wait_for_bus_name "$bus" org.freedesktop.PolicyKit1 || { echo "polkitd did not start; see $dir/polkitd.log" >&2; return 1; }
  DBUS_SYSTEM_BUS_ADDRESS="$bus" /usr/libexec/rtkit-daemon --stderr --no-limit-resources \
    --actions-per-burst-max=1000 >"$dir/rtkit.log" 2>&1 &
  track rtkit $!
  wait_for_bus_name "$bus" org.freedesktop.RealtimeKit1 || { echo "rtkit-daemon did not start; see $dir/rtkit.log" >&2; return 1; }
  export DBUS_SYSTEM_BUS_ADDRESS="$bus"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    restart-sound)
      TAKTORA_SERVICE_DIR="$2"
      restart_sound_server "$3" "${4:-0}"
      ;;
    *)
      echo "usage: bash scripts/services.sh restart-sound DIR pulse|pipewire (or source it)" >&2
      exit 2
      ;;
  esac
fi

# A private accessibility bus, as a desktop session has one for screen readers: a session bus of
# its own, on which at-spi-bus-launcher offers org.a11y.Bus with accessibility on and runs the
# accessibility bus itself. Exports TAKTORA_A11Y_SESSION_BUS (the session bus to give a program so
# that it finds the accessibility bus) and TAKTORA_A11Y_BUS (that bus, for the reading side).
start_a11y_bus() {
  services_dir
  local dir="$TAKTORA_SERVICE_DIR/a11y"
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$dir/session" \
    --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
  track a11y-session-bus $!
  wait_for_bus "unix:path=$dir/session" || { echo "the accessibility session bus did not start" >&2; return 1; }
  # Without DISPLAY: the launcher would also announce the bus on the X server's root window, and
  # every program on that display would find it, not only those given this session bus.
  env -u DISPLAY -u AT_SPI_BUS_ADDRESS XDG_RUNTIME_DIR="$dir/runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/session" \
    /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$dir/launcher.log" 2>&1 &
  track a11y-launcher $!
  local launcher=$! address="" i
  for i in $(seq 100); do
    address=$(DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/session" dbus-send --session --print-reply=literal \
      --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
    [ -n "$address" ] && break
    sleep 0.05
  done
  [ -n "$address" ] || { echo "at-spi-bus-launcher did not answer; see $dir/launcher.log" >&2; return 1; }
  # The bus daemon the launcher runs, found as its child, so that it too is stopped by its pid.
  local bus
  bus=$(ps -o pid= --ppid "$launcher" | head -n 1 | tr -d ' ')
  [ -n "$bus" ] && echo "$bus" >"$TAKTORA_SERVICE_DIR/pids/a11y-bus"
  export TAKTORA_A11Y_SESSION_BUS="unix:path=$dir/session"
  export TAKTORA_A11Y_BUS="$address"
}

# A PulseAudio server of its own in $TAKTORA_SERVICE_DIR/$1 (socket $dir/native, a null sink
# named taktora at 48 kHz), recorded as $1: for a server that starts after the program, as a
# desktop's may. From a program: bash -c 'source "$1"; TAKTORA_SERVICE_DIR="$2";
# start_pulse_named "$3"' any-name scripts/services.sh DIR NAME.
start_pulse_named() {
  services_dir
  local dir="$TAKTORA_SERVICE_DIR/$1"
  mkdir -p "$dir/runtime" "$dir/home"
  chmod 700 "$dir/runtime"
  run_pulse "$1" || { echo "PulseAudio did not start; see $dir/pulse.log" >&2; return 1; }
}

# Starts weston, the Wayland reference compositor, headless (rendering in memory, so screenshots
# work) with its desktop shell, on a socket in a runtime folder of its own; exports
# TAKTORA_WAYLAND_DISPLAY, the socket's full path, which a client takes as its WAYLAND_DISPLAY.
# WAYLAND_DISPLAY itself stays unset, so no other client of the caller goes there. The debug
# protocol is on for the tests: weston-debug reads the scene graph, weston-screenshooter shoots.
start_weston() {
  services_dir
  local dir="$TAKTORA_SERVICE_DIR/weston"
  mkdir -p "$dir/runtime" && chmod 700 "$dir/runtime"
  env -u WAYLAND_DISPLAY -u DISPLAY XDG_RUNTIME_DIR="$dir/runtime" \
    weston --backend=headless-backend.so --socket=wayland-taktora --width=1280 --height=1024 \
      --use-pixman --no-config --idle-time=0 --debug --log="$dir/weston.log" >"$dir/weston.out" 2>&1 &
  track weston $!
  wait_for_path "$dir/runtime/wayland-taktora" || { echo "weston did not start; see $dir/weston.log" >&2; return 1; }
  export TAKTORA_WAYLAND_DISPLAY="$dir/runtime/wayland-taktora"
}

# A private Wine prefix for the Windows program, on $DISPLAY, its server kept running so that each
# program starts in a tenth of a second rather than three. Exports WINEPREFIX and WINEDEBUG. The
# server is started first, in the foreground, so that the pid recorded is the one that serves the
# prefix; Wine's own services inherit the output of whatever starts them, so nothing here may hand
# them a pipe a caller waits on.
start_wine() {
  services_dir
  export WINEPREFIX="$TAKTORA_SERVICE_DIR/wine"
  export WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  wineserver -f -p </dev/null >"$TAKTORA_SERVICE_DIR/wineserver.log" 2>&1 &
  track wineserver $!
  # Plain wineboot, as a user's first program: Wine boots the new prefix itself, once. With -i the
  # boot ran twice and left two service managers on one pipe, which answered each other's services
  # late; the desktop then waited 10 s on RpcSs and held the first window of every other start.
  wine wineboot </dev/null >"$TAKTORA_SERVICE_DIR/wineboot.log" 2>&1 ||
    { echo "Wine's prefix was not made; see $TAKTORA_SERVICE_DIR/wineboot.log" >&2; return 1; }
}
