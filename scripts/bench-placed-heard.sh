#!/usr/bin/env bash
# Clicks heard beside their calls, placements and the stream jumps the sound layer saw.
#   bash scripts/bench-placed-heard.sh [--seconds 60] [--tempos 190,240] [--buffer FRAMES] [--keep DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target beat_bench heard
source scripts/services.sh
trap stop_services EXIT
start_pulse
use_private_runtime_dir
python3 bench/listen/placed_heard.py --bin build/default/bin "$@"
