#!/usr/bin/env bash
# Abuse while the beat runs at 240 (tempo edits, sound choices, Start/Stop, context menus,
# resizes), bounded by a count and a time; then the beat, the settings file and the memory.
#   bash scripts/stress.sh [--actions 3000] [--minutes 5] [--seed 1]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prelude.sh
build_default Taktora2 heard
start_desktop
python3 bench/listen/stress.py --bin build/default/bin "$@"
