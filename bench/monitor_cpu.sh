#!/usr/bin/env bash
# CPU of vexo-monitor while it polls the simulator at 100 reads per second (interval 10 ms) and
# draws every read, on an X server (Xvfb), measured from the kernel's account of the process.
# Target: under 5 % of one core.
#   bench/monitor_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build/default}
seconds=${2:-20}
monitor=$build/monitor/vexo-monitor
board=$build/tools/vexo-board
if [ ! -x "$monitor" ] || [ ! -x "$board" ]; then echo "build first: cmake --build --preset default"; exit 1; fi

. "$(dirname "$0")/../scripts/lib.sh"
work=$(mktemp -d)
vexo_work=$work
vexo_cleanup_trap
if command -v Xvfb >/dev/null; then
    vexo_start_xvfb "$work"
    export QT_QPA_PLATFORM=xcb
    display="Xvfb"
else
    export QT_QPA_PLATFORM=offscreen
    display="the offscreen platform"
fi
vexo_start_board "$board" "$work/board.log" --quiet
export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
{ vexo_loopback_ini "$board_port"; printf 'MONITOR_INTERVAL=10\r\nMONITOR_WINDOW=10\r\n'; } \
    >"$XDG_CONFIG_HOME/vexo-test.ini"

${VEXO_BENCH_WRAP:-} "$monitor" --start >"$work/monitor.log" 2>&1 &
pid=$!
pids+=("$pid")
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; } # user + system, in clock ticks
sleep 3 # start-up and the first ten seconds of the plot filling are not what is measured
a=$(ticks)
t0=$(date +%s%N)
sleep "$seconds"
if [ -n "${VEXO_BENCH_THREADS:-}" ]; then
    for t in "/proc/$pid/task"/*; do echo "$(cat "$t/comm"): $(awk '{print $14 + $15}' "$t/stat")"; done
fi
b=$(ticks)
t1=$(date +%s%N)
kill -TERM $pid
wait $pid 2>/dev/null || true
hz=$(getconf CLK_TCK)
awk -v t=$((b - a)) -v hz="$hz" -v ns=$((t1 - t0)) -v d="$display" -v b="$build" 'BEGIN {
    s = ns / 1e9
    printf "vexo-monitor (%s) polling at 100 reads/s on %s: %.1f %% of one core over %.1f s (target < 5 %%)\n",
           b, d, 100 * t / hz / s, s
}'
