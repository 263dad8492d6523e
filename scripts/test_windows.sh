#!/usr/bin/env bash
# Cross-builds the programs for 64-bit Windows (Win32, no Qt) and runs their tests under Wine, in the
# loopback-only network namespace, through scripts/wine.sh, which keeps every serial port of
# this machine out of the programs' reach. scripts/test.sh calls it; it also runs on its own
# (after a native build, whose vexo-board the end-to-end tests talk to).
set -euo pipefail
cd "$(dirname "$0")/.."
# The host's compiler flags (Debian's, as scripts/package.sh sets them) are no flags for the
# cross compiler: its toolchain file gives its own.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
jobs=${JOBS:-4}

cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
echo "== the Windows build under Wine ($(/usr/lib/wine/wine64 --version 2>/dev/null || echo wine64))"
status=0
scripts/isolated.sh ctest --preset windows -j"$jobs" || status=$?
# And again as uid 65534, with a Wine prefix in that user's own home.
if [ "$(id -u)" -eq 0 ]; then
    scripts/unprivileged.sh build/windows ctest --preset windows -j"$jobs" || status=$?
fi
exit $status
