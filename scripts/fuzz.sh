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
  binary=build/fuzz/bin/$t
  [ -x "$binary" ] || { echo "$t was not built at $binary" >&2; exit 1; }
  # New inputs go to the first folder, a scratch one; the seeds are only read.
  flags=()
  folders=("$work/$name")
  [ -f "build/fuzz/tests/fuzz/${name}.dict" ] && flags+=(-dict="build/fuzz/tests/fuzz/${name}.dict")
  [ -d "build/fuzz/tests/fuzz/${name}_corpus" ] && folders+=("build/fuzz/tests/fuzz/${name}_corpus")
  echo "-- $t for ${seconds}s"
  log="$work/$name.log"
  status=0
  "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "${flags[@]}" "${folders[@]}" >"$log" 2>&1 || status=$?
  # libFuzzer's own summary carries the number of runs.
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY|Done)' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "$t failed (exit $status):" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  if ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* >/dev/null 2>&1; then
    echo "$t found a failing input:" >&2
    ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* 2>/dev/null >&2
    exit 1
  fi
done
