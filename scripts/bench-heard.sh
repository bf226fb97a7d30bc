#!/usr/bin/env bash
# What is heard: Taktora and GTick recorded from the monitor of a private PulseAudio null sink and
# of a private PipeWire null sink, on a private X server, in the conditions of bench_heard.py,
# after a check of the analysis on an exactly spaced sox click track.
#   bash scripts/bench-heard.sh [--seconds 30] [--tempos 120,240] [--servers pulse,pipewire]
#       [--conditions alone,join2,join10,overload,restart,stop,idle] [--no-gtick] [--no-rtkit | --as-root]
#       [--windows]
# Taktora runs as the test command's unprivileged user, on a private RealtimeKit as a desktop has
# one; --no-rtkit: as that user where no RealtimeKit runs; --as-root: as the caller (root).
# --windows: the Windows program too (the windows preset's build), under Wine in a private prefix,
# as the caller, whose prefix it is.
set -euo pipefail
cd "$(dirname "$0")/.."
rtkit=1 as_user=1 windows=0 args=()
for a in "$@"; do
  case "$a" in
    --no-rtkit) rtkit=0 ;;
    --as-root) as_user=0 ;;
    --windows) windows=1 ;;
    *) args+=("$a") ;;
  esac
done
source scripts/prelude.sh
build_default Taktora2 heard beat_bench
start_pipewire
start_desktop
[ $rtkit = 0 ] || start_rtkit
use_test_user
if [ $windows = 1 ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target Taktora2
  start_wine
  args+=(--windows build/windows/bin)
fi
[ $as_user = 0 ] || export TAKTORA_RUN_AS="$TAKTORA_TEST_USER"
python3 bench/listen/bench_heard.py --bin build/default/bin "${args[@]}"
