#!/bin/bash
# The WASAPI output under Wine, heard from the null sink of a private PulseAudio and then of a
# private PipeWire: p99 of the interval deviation, first click after an idle stop, silence after
# Stop, and heard again after the server's restart. Needs the windows preset built:
#   cmake --preset windows && cmake --build --preset windows && bash scripts/bench-wasapi.sh [RUNS]
cd "$(dirname "$0")/.." || exit 1
source scripts/services.sh
exe=build/windows/bin/wasapi_player.exe
[ -f "$exe" ] || { echo "build the windows preset first" >&2; exit 1; }
trap stop_services EXIT
start_wine || exit 1
export PULSE_SINK=taktora
for server in pulse pipewire; do
  if [ "$server" = pulse ]; then start_pulse || exit 1; else start_pipewire || exit 1; fi
  for run in $(seq "${1:-3}"); do
    echo "# $server, run $run"
    taskset -c 0-11 python3 tests/audio/wasapi/heard_wasapi.py "$exe" --figures --recover
  done
done
