#!/usr/bin/env bash
# Start-up of vexo-test under Xvfb next to a minimal Qt Widgets program, in one run:
# time from exec to the first visible window, resident memory, and CPU use while idle.
#   bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/default}
runs=${2:-10}
tool=$build/app/vexo-test
minimal=$build/bench/minimal_window
if [ ! -x "$tool" ] || [ ! -x "$minimal" ]; then echo "build first: cmake --build --preset default"; exit 1; fi

. "$(dirname "$0")/../scripts/lib.sh"
work=$(mktemp -d)
vexo_work=$work
vexo_cleanup_trap
vexo_start_xvfb "$work"
export QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
# The link points at a loopback port where nothing answers; start-up sends nothing anyway.
vexo_loopback_ini 9 >"$XDG_CONFIG_HOME/vexo-test.ini"

# Prints "<ms to visible window> <RSS kB> <CPU ticks in 2 s idle>" for one start of $1.
measure() {
    local prog=$1 name=$2 t0 t1 pid rss a b
    t0=$(date +%s%N)
    $prog >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name "^$name\$" >/dev/null 2>&1; do
        kill -0 $pid 2>/dev/null || { echo "$prog ended before showing its window" >&2; exit 1; }
        sleep 0.002
    done
    t1=$(date +%s%N)
    sleep 0.5
    rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)
    a=$(awk '{print $14 + $15}' /proc/$pid/stat)
    sleep 2
    b=$(awk '{print $14 + $15}' /proc/$pid/stat)
    kill $pid; wait $pid 2>/dev/null || true
    echo "$(( (t1 - t0) / 1000000 )) $rss $((b - a))"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

: >"$work/tool" ; : >"$work/minimal" ; : >"$work/text"
for _ in $(seq "$runs"); do # alternate, so that machine noise hits all alike
    measure "$tool" MainForm >>"$work/tool"
    measure "$minimal" MinimalWindow >>"$work/minimal"
    measure "$minimal --text" MinimalWindow >>"$work/text"
done
declare -A ms rss idle
for f in tool minimal text; do
    ms[$f]=$(cut -d' ' -f1 "$work/$f" | median)
    rss[$f]=$(cut -d' ' -f2 "$work/$f" | median)
    idle[$f]=$(cut -d' ' -f3 "$work/$f" | sort -n | tail -n1)
done
echo "runs: $runs each, medians"
row() { printf '  %-14s  start-up %6s ms   RSS %7s kB   idle CPU ticks in 2 s (max) %s\n' "$@"; }
row vexo-test "${ms[tool]}" "${rss[tool]}" "${idle[tool]}"
row "minimal window" "${ms[minimal]}" "${rss[minimal]}" "${idle[minimal]}"
row "minimal + text" "${ms[text]}" "${rss[text]}" "${idle[text]}"
awk -v a="${ms[tool]}" -v b="${ms[minimal]}" -v c="${rss[tool]}" -v d="${rss[minimal]}" -v e="${ms[text]}" \
    -v f="${rss[text]}" \
    'BEGIN {printf "  ratio to the empty window: start-up %.2f, memory %.2f (targets <= 1.20)\n", a / b, c / d;
            printf "  ratio to the window with text: start-up %.2f, memory %.2f\n", a / e, c / f}'
