#!/bin/bash
# The WASAPI output under Wine, heard from the null sink of a private PulseAudio and then of a
# private PipeWire: p99 of the interval deviation, first click after an idle stop, silence after
# Stop, and heard again after the server's restart; again with 20 ms queued instead of the whole
# buffer (heard sooner, and slips more readily); then the same for a track counted in frames
# and written with no clock (wasapi_frame_track), 120 clicks with 30 ms queued (as the output
# keeps) and with 80 ms, woken by the engine's event, and with 30 ms looked at every 2 ms (as the
# output does under Wine): what Wine's sound path does on its own. Needs the windows preset built:
#   cmake --preset windows && cmake --build --preset windows && bash scripts/bench-wasapi.sh [RUNS]
cd "$(dirname "$0")/.." || exit 1
source scripts/services.sh
exe=build/windows/bin/wasapi_player.exe
track=build/windows/bin/wasapi_frame_track.exe
[ -f "$exe" ] && [ -f "$track" ] || { echo "build the windows preset first" >&2; exit 1; }
runs=${1:-3}
trap stop_services EXIT
start_wine || exit 1
export PULSE_SINK=taktora
for server in pulse pipewire; do
  if [ "$server" = pulse ]; then start_pulse || exit 1; else start_pipewire || exit 1; fi
  for run in $(seq "$runs"); do
    echo "# $server, run $run"
    taskset -c 0-11 python3 tests/audio/wasapi/heard_wasapi.py "$exe" --figures --recover
    echo "# $server, run $run, 20 ms queued instead of the whole buffer"
    taskset -c 0-11 python3 tests/audio/wasapi/heard_wasapi.py "$exe" --figures --fill-ms 20
    for way in "30 0" "80 0" "30 2"; do
      read -r queue poll <<<"$way"
      echo "# $server, run $run, frame track, $queue ms queued, $([ "$poll" = 0 ] && echo "the event" || echo "looked at every $poll ms")"
      taskset -c 0-11 python3 tests/audio/wasapi/heard_wasapi.py --track "$track" --queue-ms "$queue" --poll-ms "$poll"
    done
  done
done
