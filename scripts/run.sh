#!/usr/bin/env bash
# Installs what building and running need and is missing, builds the program and its clicks
# (no tests, no benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
cmake --preset default >/dev/null
cmake --build --preset default --target Taktora2 clicks

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
There is no display here, so the window cannot be shown.
To run it on a virtual X server instead (the packages xvfb and xauth):
    xvfb-run -a -s "-screen 0 1280x1024x24" build/default/bin/Taktora2
MSG
  exit 1
fi
exec build/default/bin/Taktora2
