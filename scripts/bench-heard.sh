#!/usr/bin/env bash
# What is heard: Taktora and GTick recorded from a private PulseAudio null sink's monitor on a
# private X server, after a check of the analysis on an exactly spaced sox click track.
#   bash scripts/bench-heard.sh [--seconds 30] [--tempos 40,120,190,240] [--no-gtick]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target Taktora2 heard
source scripts/services.sh
trap stop_services EXIT
start_desktop
python3 bench/listen/bench_heard.py --bin build/default/bin "$@"
