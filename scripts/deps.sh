#!/usr/bin/env bash
# Installs the Debian packages one command needs, those of them that are missing.
#   deps.sh run    building and running the program
#   deps.sh test   that, and building and running every test, fuzz target and benchmark
#   deps.sh windows  building the Windows program and its package
set -euo pipefail

run_packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libsdl2-dev libpulse-dev
  # Qt's Wayland platform, so the program runs natively on a Wayland desktop, not through XWayland
  qt6-wayland
  fonts-liberation
  # the desktop's own file dialog: GTK's on GNOME, Xfce, MATE and Cinnamon; the portal's on request
  qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
)

# building the Windows program and its package: the cross compiler, and the icon drawn from its SVG
windows_packages=(
  cmake ninja-build g++-mingw-w64-x86-64-posix librsvg2-bin imagemagick
)

test_packages=(
  "${run_packages[@]}"
  "${windows_packages[@]}"
  googletest libgtest-dev
  # a real X server, a window manager, input and window queries
  xvfb xauth openbox xdotool x11-utils
  # a Wayland compositor, headless
  weston
  # the sound servers the program meets on a desktop, and their tools
  pulseaudio pulseaudio-utils pipewire pipewire-pulse pipewire-bin wireplumber dbus
  # the desktop's priority broker, and polkit, which authorizes its requests
  rtkit polkitd
  # the program tests play the session manager through libSM
  libsm-dev
  # and read the window as a screen reader does, over AT-SPI on a private accessibility bus
  at-spi2-core python3-pyatspi
  # recording and analysis, screenshots, the clipboard, load; the heard benchmark's reference
  sox imagemagick xclip python3 stress-ng gtick
  # the menu entry's and the software centre metadata's validators
  desktop-file-utils appstream
  # fuzzing
  clang-14 libclang-rt-14-dev
  # the Windows program, cross-built, and Wine to run its tests
  g++-mingw-w64-x86-64-posix wine wine64
)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  windows) packages=("${windows_packages[@]}") ;;
  *) echo "usage: bash scripts/deps.sh run|test|windows" >&2; exit 2 ;;
esac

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
