#!/usr/bin/env bash
# What is heard: Taktora and GTick recorded from the monitor of a private PulseAudio null sink and
# of a private PipeWire null sink, on a private X server, in the conditions of bench_heard.py,
# after a check of the analysis on an exactly spaced sox click track.
#   bash scripts/bench-heard.sh [--seconds 30] [--tempos 120,240] [--servers pulse,pipewire]
#       [--conditions alone,join2,join10,overload,restart,stop,idle] [--no-gtick] [--no-rtkit | --as-root]
# Taktora runs as the test command's unprivileged user, on a private RealtimeKit as a desktop has
# one; --no-rtkit: as that user where no RealtimeKit runs; --as-root: as the caller (root).
set -euo pipefail
cd "$(dirname "$0")/.."
rtkit=1 as_user=1 args=()
for a in "$@"; do
  case "$a" in
    --no-rtkit) rtkit=0 ;;
    --as-root) as_user=0 ;;
    *) args+=("$a") ;;
  esac
done
source scripts/prelude.sh
build_default Taktora2 heard beat_bench
start_pipewire
start_desktop
[ $rtkit = 0 ] || start_rtkit
use_test_user
[ $as_user = 0 ] || export TAKTORA_RUN_AS="$TAKTORA_TEST_USER"
python3 bench/listen/bench_heard.py --bin build/default/bin "${args[@]}"
