#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer with warnings as errors, runs the whole test suite in a
# loopback-only network namespace (as root, then again as an unprivileged user), after fuzzing
# the settings loader for a short budget.
#   FUZZ_SECONDS=600 scripts/test.sh   fuzzes longer
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc)

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
# The release build, as the run command and installs make it, must build clean too: the
# optimiser warns about things a debug build never sees.
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"

status=0
# The fuzz target checks that loading any bytes never fails and that saving is stable.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs" --target fuzz_inffiles
corpus=build/fuzz/corpus
mkdir -p "$corpus"
cp fuzz/corpus/* "$corpus/"
[ -f "$corpus/megabyte_line.ini" ] || { printf '[Default]\r\nLONG='; head -c 1048576 /dev/zero | tr '\0' v; printf '\r\n'; } > "$corpus/megabyte_line.ini"
if ! build/fuzz/fuzz/fuzz_inffiles -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=2048 \
        -print_final_stats=0 "$corpus" > build/fuzz/fuzz.log 2>&1; then
    tail -40 build/fuzz/fuzz.log
    echo "fuzz_inffiles: FAILED (log in build/fuzz/fuzz.log)"
    status=1
else
    echo "fuzz_inffiles: clean ($(find "$corpus" -mindepth 1 -maxdepth 1 | wc -l) inputs in the corpus)"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
echo "== the suite as $(id -un) (uid $(id -u))"
scripts/isolated.sh ctest --preset sanitize -j"$jobs" || status=$?

# Most people run the tool as an ordinary user, where permission checks refuse what root passes.
# Run as root, the suite runs again as uid 65534 (nobody), in the same loopback-only namespace.
if [ "$(id -u)" -eq 0 ]; then
    scripts/unprivileged.sh build/sanitize ctest --preset sanitize -j"$jobs" || status=$?
fi
# The Debian packages: the source package and the binaries built, lintian on the .changes, the
# desktop and AppStream validators, the manual pages, the autopkgtest against the unpacked
# packages, vexo-cli in a root without Qt, and a second build that must give the same bytes.
scripts/isolated.sh scripts/check_package.sh || status=$?

# The core cross-built for Windows, its tests run under Wine.
scripts/test_windows.sh || status=$?

exit $status
