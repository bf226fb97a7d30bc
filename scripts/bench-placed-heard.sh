#!/usr/bin/env bash
# Clicks heard beside their calls, placements and the stream jumps the sound layer saw.
#   bash scripts/bench-placed-heard.sh [--seconds 60] [--tempos 190,240] [--latency MS] [--settle S] [--keep DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prelude.sh
build_default beat_bench heard
start_sound_server
python3 bench/listen/placed_heard.py --bin build/default/bin "$@"
