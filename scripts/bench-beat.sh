#!/usr/bin/env bash
# Runs the beat benchmark through a private PulseAudio server with a null sink.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target beat_bench
source scripts/services.sh
trap stop_services EXIT
start_pulse
export XDG_RUNTIME_DIR="$TAKTORA_SERVICE_DIR/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
build/default/bin/beat_bench "$@"
