#!/usr/bin/env bash
# Runs the beat benchmark through a private PulseAudio server with a null sink.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target beat_bench
source scripts/services.sh
trap stop_services EXIT
start_pulse
use_private_runtime_dir
build/default/bin/beat_bench "$@"
