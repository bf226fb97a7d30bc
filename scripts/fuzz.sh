#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 60) on its seed corpus; fails if any input crashes.
#   bash scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

targets=$(grep -o 'add_executable([a-z_]*_fuzz' tests/fuzz/CMakeLists.txt | sed 's/add_executable(//')
cmake --preset fuzz >/dev/null
# shellcheck disable=SC2086
cmake --build --preset fuzz --target $targets

work=$(mktemp -d /tmp/taktora-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
for t in $targets; do
  name=${t%_fuzz}
  mkdir -p "$work/$name"
  seeds=build/fuzz/tests/fuzz/${name}_corpus
  [ -d "$seeds" ] || seeds=""
  echo "-- $t for ${seconds}s"
  # libFuzzer's own summary line carries the number of runs.
  build/fuzz/bin/$t -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/$name" $seeds 2>&1 | grep -E '^(stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY|Done)' || true
  if ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* >/dev/null 2>&1; then
    echo "$t found a failing input:" >&2
    ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* 2>/dev/null >&2
    exit 1
  fi
done
