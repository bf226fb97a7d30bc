#!/usr/bin/env bash
# Installs what is missing, builds every test (plain and under the sanitizers) and runs them
# against a private X server and sound server, which are stopped again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh test

source scripts/prelude.sh
# Both sound servers a Debian 12 desktop may run: the end-to-end beat checks run on each.
start_pipewire
start_desktop
# The screen reader's side: the accessibility bus, for the program tests that read the window.
start_a11y_bus
# A Wayland compositor: the window and start-up tests run on it once more (ctest -L wayland).
start_weston
# A desktop's priority broker, and the unprivileged user the end-to-end tests run the program as.
start_rtkit
use_test_user

for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" -DTAKTORA_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

# The Windows program's build and its tests under Wine, in a private prefix. The build runs no
# Windows program. The prefix starts only then, so that its desktop process, started by the boot
# with its output to a file, is still there when the tests begin: one that a test starts holds
# that test's output open, and CTest waits for it until the timeout.
echo "== windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "== windows tests"
start_wine
ctest --preset windows -j "$jobs"

echo "== fuzz (short runs)"
bash scripts/fuzz.sh 10

echo "== screenshots (kept in build/default/screenshots)"
bash scripts/screenshots.sh build/default
