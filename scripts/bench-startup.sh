#!/usr/bin/env bash
# Start-up time, exec to the main window mapped, on a private X server with a private PulseAudio,
# a private PipeWire, with no sound server and with one that never answers.
#   bash scripts/bench-startup.sh [--runs 10] [--servers pulse,pipewire,none,mute] [--bin DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prelude.sh
build_default Taktora2
start_pipewire
start_desktop
bin=build/default/bin
if [ "${1:-}" = --bin ]; then bin=$2; shift 2; fi
python3 bench/listen/startup.py --bin "$bin" "$@"
