#!/usr/bin/env bash
# Starts the real program under a private X server with a small window manager and takes
# screenshots of its window, twice: on the screen's own density (96 dpi under Xvfb) and on the
# layout's design density (120 dpi, forced with QT_FONT_DPI and Qt's own scaling off). Each
# time at the size the window opens with, at a smaller client area (scroll bars) and enlarged.
# They land in <build>/screenshots/. Where the Windows program is built (build/windows, or the
# folder in TAKTORA_WINDOWS_BUILD), it is shot the same way under Wine, at 96 and at 120 dpi (the
# prefix's LogPixels), beside them as windows-*.png.
#   bash scripts/screenshots.sh [build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
program="$build/bin/Taktora2"
[ -x "$program" ] || { echo "No program at $program: build it first" >&2; exit 1; }
out="$build/screenshots"
mkdir -p "$out"

source scripts/prelude.sh
start_screen

# A program folder of its own, so the settings file written at the close stays out of the build.
folder="$TAKTORA_SERVICE_DIR/program"
mkdir -p "$folder"
cp "$program" "$build"/bin/Click[123].wav "$folder/"

client_size() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
client_place() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print "+" x "+" y}'; }

# The window manager applies a size, then the program repaints; a second is plenty for both.
settle() { sleep 1; }

# window_of <pid> <name> <xdotool search arguments...>: the program's first visible window; when
# none shows, what the program said, and the program stopped.
window_of() {
  local app=$1 name=$2 found
  shift 2
  found=$(timeout 20 xdotool search --sync --onlyvisible "$@" || true)
  if [ -z "$found" ]; then
    echo "The window did not show; the program said:" >&2
    cat "$TAKTORA_SERVICE_DIR/program-$name.log" >&2
    kill "$app" 2>/dev/null || true
    return 1
  fi
  echo "${found%%$'\n'*}"
}

# shots <window> <name> <small width> <small height>: the window as it opened, smaller, enlarged.
shots() {
  local window=$1 name=$2 small_w=$3 small_h=$4
  settle
  import -frame -window "$window" "$out/$name-opened-framed.png"
  import -window "$window" "$out/$name-opened.png"
  echo "$out/$name-opened.png: client area $(client_size "$window") at $(client_place "$window") on the 1280x1024 screen"
  xdotool windowsize "$window" "$small_w" "$small_h"
  settle
  import -window "$window" "$out/$name-small.png"
  echo "$out/$name-small.png: client area $(client_size "$window")"
  xdotool windowsize "$window" 1100 820
  settle
  import -window "$window" "$out/$name-enlarged.png"
  echo "$out/$name-enlarged.png: client area $(client_size "$window")"
}

# shoot <name> <small width> <small height> [VAR=value...]: one run of the program.
shoot() {
  local name=$1 small_w=$2 small_h=$3
  shift 3
  env "$@" SDL_AUDIODRIVER=dummy "$folder/Taktora2" >"$TAKTORA_SERVICE_DIR/program-$name.log" 2>&1 &
  local app=$!
  local window
  # Its one visible window, whatever the caption.
  window=$(window_of "$app" "$name" --pid "$app") || return 1
  shots "$window" "$name" "$small_w" "$small_h"
  # The normal close, as a session manager asks for it.
  kill -TERM "$app"
  local rc=0
  wait "$app" || rc=$?
  echo "$name: the program ended with exit code $rc"
}

# At 96 dpi the window opens at 645x455 and needs 629x440; 520x350 is below that.
shoot 96dpi 520 350
shoot 120dpi 700 450 QT_FONT_DPI=120 QT_ENABLE_HIGHDPI_SCALING=0

# The Windows program, under Wine on the same screen, at the prefix's two densities.
windows_build=${TAKTORA_WINDOWS_BUILD:-build/windows}
exe="$windows_build/bin/Taktora2.exe"
if [ ! -f "$exe" ]; then
  echo "No Windows program at $exe (cmake --preset windows && cmake --build --preset windows): no Windows screenshots"
  exit 0
fi
start_wine
winfolder="$TAKTORA_SERVICE_DIR/windows-program"
mkdir -p "$winfolder"
cp "$exe" "$windows_build"/bin/Click[123].wav "$winfolder/"
caption=$(cat "$windows_build/bin/Taktora2.caption")

# shoot_windows <dpi> <small width> <small height>: one run of the Windows program.
shoot_windows() {
  local dpi=$1 small_w=$2 small_h=$3 name="windows-$1dpi"
  # Read by the program at its start, as a user's display setting is after signing in again.
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
  (cd "$winfolder" && exec wine Taktora2.exe) </dev/null >"$TAKTORA_SERVICE_DIR/program-$name.log" 2>&1 &
  local app=$!
  local window
  window=$(window_of "$app" "$name" --name "^$caption\$") || return 1
  shots "$window" "$name" "$small_w" "$small_h"
  # The close box, through the window manager.
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  local rc=0 i
  for i in $(seq 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  kill "$app" 2>/dev/null && echo "$name: the program did not end at the close; stopped" >&2
  wait "$app" || rc=$?
  echo "$name: the program ended with exit code $rc"
}

shoot_windows 96 520 350
shoot_windows 120 700 450
