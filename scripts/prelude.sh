# Set-up shared by the test, benchmark, stress and screenshot scripts, sourced from the top of the
# checkout. The private services started through it stop when the sourcing script exits.
source scripts/services.sh
trap stop_services EXIT

# build_default TARGET...: configures the default preset and builds only these targets.
build_default() {
  cmake --preset default >/dev/null
  cmake --build --preset default --target "$@"
}

# The private sound server alone, for programs without a window.
start_sound_server() {
  start_pulse
  use_private_runtime_dir
}

# The private X server and window manager, without a sound server.
start_screen() {
  start_xvfb
  use_private_runtime_dir
  # A window mapped while the window manager is still taking the screen over can stay unmapped:
  # start_openbox returns once openbox has announced itself on the root window.
  start_openbox
}
