#!/usr/bin/env bash
# The installed menu entry and software centre metadata pass the desktop's own validators, under
# a plain prefix and under one whose name needs escaping in the entry's Exec line; the metadata
# names an entry that is installed beside it.
#   DesktopFilesTest.sh <build folder> <cmake>
set -euo pipefail
build=$1
cmake=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "no $tool here (bash scripts/deps.sh test installs it)"
done
stage=$(mktemp -d /tmp/taktora-desktop.XXXXXX)
trap 'rm -rf "$stage"' EXIT

odd='a "b" $c `d` 50%'
for prefix in "$stage/plain" "$stage/$odd"; do
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null
  entry="$prefix/share/applications/taktora.desktop"
  desktop-file-validate "$entry" || fail "menu entry under $prefix: $(grep Exec "$entry")"
  appstreamcli validate --no-net --strict "$prefix/share/metainfo/org.example.taktora.metainfo.xml" ||
    fail "metainfo under $prefix"
  appstreamcli validate-tree --no-net --strict "$prefix" || fail "installed tree under $prefix"
done
# Quote, backquote and dollar each take a backslash, written doubled; a percent sign is doubled.
expected="Exec=\"$stage/"'a \\"b\\" \\$c \\`d\\` 50%%/lib/taktora/Taktora2"'
grep -qxF "$expected" "$stage/$odd/share/applications/taktora.desktop" ||
  fail "expected $expected, got $(grep Exec "$stage/$odd/share/applications/taktora.desktop")"
echo "menu entry and metainfo valid under both prefixes"
