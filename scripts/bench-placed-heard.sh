#!/usr/bin/env bash
# Clicks heard beside their calls, placements and the stream jumps the sound layer saw.
#   bash scripts/bench-placed-heard.sh [--server pulse|pipewire] [--seconds 60] [--tempos 190,240]
#       [--latency MS] [--settle S] [--join MS] [--keep DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
server=pulse args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
source scripts/prelude.sh
build_default beat_bench heard
if [ "$server" = pipewire ]; then start_pipewire; use_private_runtime_dir; else start_sound_server; fi
python3 bench/listen/placed_heard.py --bin build/default/bin "${args[@]}"
