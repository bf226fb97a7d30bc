#!/usr/bin/env bash
# What is heard: Taktora and GTick recorded from the monitor of a private PulseAudio null sink and
# of a private PipeWire null sink, on a private X server, in the conditions of bench_heard.py,
# after a check of the analysis on an exactly spaced sox click track.
#   bash scripts/bench-heard.sh [--seconds 30] [--tempos 120,240] [--servers pulse,pipewire]
#       [--conditions alone,join2,join10,overload,restart,stop,idle] [--no-gtick]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prelude.sh
build_default Taktora2 heard beat_bench
start_pipewire
start_desktop
python3 bench/listen/bench_heard.py --bin build/default/bin "$@"
