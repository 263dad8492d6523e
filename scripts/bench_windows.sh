#!/usr/bin/env bash
# Figures for the Windows build under Wine (benchmarks, not tests): the processor time of a
# 200 ms wait (UDP, serial through COM200 on the board simulator's pseudo-terminal, Delay), and
# the exchange rate of `vexo-cli monitor --interval 0`, the Windows program under Wine against
# the native one, both talking to the native board simulator over loopback UDP.
#   scripts/bench_windows.sh [NATIVE_BUILD]      (default build/default, else build/sanitize)
set -euo pipefail
cd "$(dirname "$0")/.."
# Loopback only, all of it: Wine's server makes the sockets in the namespace it starts in.
[ -n "${VEXO_BENCH_ISOLATED:-}" ] || VEXO_BENCH_ISOLATED=1 exec scripts/isolated.sh "$0" "$@"
. scripts/lib.sh
vexo_cleanup_trap

native=${1:-}
if [ -z "$native" ]; then
    native=build/default
    [ -x "$native/tools/vexo-board" ] || native=build/sanitize
fi
[ -x "$native/tools/vexo-board" ] || { echo "no native build with tools/vexo-board in $native" >&2; exit 1; }
cmake --preset windows >/dev/null
cmake --build --preset windows -j"${JOBS:-4}" >/dev/null
export ASAN_OPTIONS=detect_leaks=0
vexo_work=$(mktemp -d)

vexo_start_board_pty "$native/tools/vexo-board" "$vexo_work/pty.log" --quiet || exit 1
echo "== a 200 ms wait under Wine ($(/usr/lib/wine/wine64 --version))"
scripts/wine.sh --com "COM200=$board_pty" build/windows/bench/win/bench_win_wait.exe --com COM200 --rounds 20 | tr -d '\r'

if [ -f build/windows/cli/vexo-cli.exe ] && [ -x "$native/cli/vexo-cli" ]; then
    vexo_start_board "$native/tools/vexo-board" "$vexo_work/udp.log" --quiet || exit 1
    seconds=${BENCH_SECONDS:-5}
    rate() { # PROGRAM...: readings a second of monitor --interval 0 over $seconds seconds
        local n
        n=$("$@" --udp "127.0.0.1:$board_port" monitor --interval 0 --duration "$seconds" 2>/dev/null |
            tr -d '\r' | grep -c 'ADC1=' || true)
        echo "$((n / seconds))"
    }
    echo "== monitor --interval 0 against the native board over loopback UDP, ${seconds} s each"
    # Wine starts its services with the first program of a prefix and stops them a few seconds
    # after the last one ends; a program run just before keeps that start out of the figure.
    scripts/wine.sh build/windows/cli/vexo-cli.exe --version > /dev/null
    echo "vexo-cli.exe under Wine:   $(rate scripts/wine.sh build/windows/cli/vexo-cli.exe) readings/s"
    echo "native vexo-cli:           $(rate "$native/cli/vexo-cli") readings/s"
else
    echo "(no vexo-cli in both builds yet: no exchange-rate figure)"
fi

# The window's start-up and working set next to the minimal Win32 window, and its size.
bench/win/startup.sh build/windows
