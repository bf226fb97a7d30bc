#!/usr/bin/env bash
# What is heard: Taktora and GTick recorded from the monitor of a private PulseAudio null sink and
# of a private PipeWire null sink, on a private X server, in the conditions of bench_heard.py,
# after a check of the analysis on an exactly spaced sox click track.
#   bash scripts/bench-heard.sh [--seconds 30] [--tempos 120,240] [--servers pulse,pipewire]
#       [--conditions alone,join2,join10,overload,restart,stop] [--no-gtick]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target Taktora2 heard beat_bench
source scripts/services.sh
trap stop_services EXIT
start_xvfb
start_openbox
start_pipewire
start_pulse
use_private_runtime_dir
python3 bench/listen/bench_heard.py --bin build/default/bin "$@"
