#!/bin/sh
# Runs a Windows program of the build under Wine, for CTest. Now and then, with many tests
# starting at once, wine ends with a failure before the program has run at all (no output, about
# 10 ms, where a start takes 90 ms or more); such a start is tried once more. A program that ran
# and failed is never run again.
start=$(date +%s%N)
wine "$@"
rc=$?
if [ "$rc" -ne 0 ] && [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 40 ]; then
  echo "wine-run: wine ended with $rc before the program ran; starting it once more" >&2
  exec wine "$@"
fi
exit "$rc"
