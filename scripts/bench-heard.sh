#!/usr/bin/env bash
# What is heard: Taktora and GTick recorded from a private PulseAudio null sink's monitor on a
# private X server, after a check of the analysis on an exactly spaced sox click track.
#   bash scripts/bench-heard.sh [--seconds 30] [--tempos 40,120,190,240] [--no-gtick]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prelude.sh
build_default Taktora2 heard
start_desktop
python3 bench/listen/bench_heard.py --bin build/default/bin "$@"
