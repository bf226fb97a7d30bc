#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they are missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev libsdl2-dev libpulse-dev googletest libgtest-dev
  fonts-liberation
  # tests: a real X server, a window manager, input, a sound server and its tools
  xvfb xauth openbox xdotool x11-utils pulseaudio pulseaudio-utils sox imagemagick
  # the same on PipeWire, as Debian 12 desktops run it, and a load for the heard benchmark
  pipewire pipewire-pulse pipewire-bin wireplumber dbus stress-ng
  # the program tests play the session manager through libSM
  libsm-dev
  # the end-to-end suite reads texts back through the clipboard; the heard benchmark's reference
  xclip python3 gtick
  # fuzzing
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
