#!/usr/bin/env bash
# Runs the beat benchmark through a private PulseAudio server with a null sink.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prelude.sh
build_default beat_bench
start_sound_server
build/default/bin/beat_bench "$@"
