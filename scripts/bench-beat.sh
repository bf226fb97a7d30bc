#!/usr/bin/env bash
# Runs the beat benchmark through a private PulseAudio server with a null sink, then again at 240
# with sounds of 50 KB, 50 MB and 1 GiB (a click followed by silence; the largest is far beyond
# what the sound layer decodes, so only its first part plays), to show the click call's cost
# does not grow with the sound.
#   bash scripts/bench-beat.sh [--seconds 20] [beat_bench options]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prelude.sh
build_default beat_bench
sounds=""
trap 'stop_services; [ -z "$sounds" ] || rm -rf "$sounds"' EXIT
start_sound_server
build/default/bin/beat_bench "$@"

sounds=$(mktemp -d /tmp/taktora-bench-sounds.XXXXXX)
python3 - "$sounds" build/default/bin/Click1.wav <<'PY'
import os, struct, sys, wave
folder, click = sys.argv[1], sys.argv[2]
with wave.open(click) as w:
    frames = w.readframes(w.getnframes())
for name, size in (("50KB", 50_000), ("50MB", 50_000_000), ("1GiB", 1 << 30)):
    data = size - 44
    with open(os.path.join(folder, name + ".wav"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE" + b"fmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, 48000, 96000, 2, 16) + b"data" + struct.pack("<I", data))
        f.write(frames[:data])
        f.truncate(size)  # the rest silence, without writing it
PY
for size in 50KB 50MB 1GiB; do
  echo "== with a sound of $size"
  build/default/bin/beat_bench --seconds 15 --tempos 240 --sound "$sounds/$size.wav" | grep -v '^bpm'
done
