#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 and packs it with its clicks:
# build/windows/Taktora-<version>-windows-x64.zip, one folder to unpack anywhere the user can write.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh windows
# The program alone: its tests are for the test command, which runs them under Wine.
cmake --preset windows -DTAKTORA_TESTS=OFF >/dev/null
cmake --build --preset windows --target package_windows -j "$(nproc)"
ls build/windows/Taktora-*-windows-x64.zip
