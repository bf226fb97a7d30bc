#!/usr/bin/env bash
# An install into a fresh prefix gives the program file beside its three clicks in a folder of
# its own, a menu entry naming that program, and the icon; a staged install (DESTDIR) names the
# final place. The installed program starts, and on SIGTERM ends through the normal close
# (which writes the settings file beside it) with exit code 0.
#   InstallTest.sh <build folder> <cmake>
set -euo pipefail
build=$1
cmake=$2
stage=$(mktemp -d /tmp/taktora-install.XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$stage"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$stage/prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
dir="$prefix/lib/taktora"
[ -x "$dir/Taktora2" ] || fail "no program in $dir"
listing=$(cd "$dir" && ls | tr '\n' ' ')
[ "$listing" = "Click1.wav Click2.wav Click3.wav Taktora2 " ] || fail "the program folder holds: $listing"
for n in 1 2 3; do
  cmp -s "$build/bin/Click$n.wav" "$dir/Click$n.wav" || fail "Click$n.wav differs from the built one"
done
entry="$prefix/share/applications/taktora.desktop"
[ -f "$entry" ] || fail "no menu entry"
grep -qxF "Exec=\"$dir/Taktora2\"" "$entry" || fail "the entry does not start $dir/Taktora2: $(grep Exec "$entry")"
grep -qxF "Icon=taktora" "$entry" || fail "the entry names no icon"
grep -qxF "Categories=AudioVideo;Audio;Music;" "$entry" || fail "categories: $(grep Categories "$entry")"
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/taktora.svg" || fail "no icon"

DESTDIR="$stage/dest" "$cmake" --install "$build" --prefix /opt/taktora >/dev/null
[ -x "$stage/dest/opt/taktora/lib/taktora/Taktora2" ] || fail "the staged install has no program"
grep -qxF 'Exec="/opt/taktora/lib/taktora/Taktora2"' "$stage/dest/opt/taktora/share/applications/taktora.desktop" ||
  fail "the staged entry does not name the final place"

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$stage/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$dir/Taktora2" >"$stage/program.log" 2>&1 &
pid=$!
# Up once it has taken SIGTERM over (bit 15 of the caught-signal mask); before that, SIGTERM
# would kill it outright.
caught() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
}
for _ in $(seq 400); do
  caught && break
  kill -0 "$pid" 2>/dev/null || { cat "$stage/program.log" >&2; fail "the program ended by itself"; }
  sleep 0.05
done
caught || fail "the program never got ready for SIGTERM"
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" -eq 0 ] || { cat "$stage/program.log" >&2; fail "exit code $rc"; }
grep -qF "File1=$dir/Click1.wav" "$dir/Taktora.ini" || fail "the close did not write the settings file beside the program"
echo "installed, started and ended with exit code 0"
