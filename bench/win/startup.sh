#!/usr/bin/env bash
# Start-up of vexo-test.exe under Wine on Xvfb next to the minimal Win32 window (one label, one
# button, built the same way), alternating runs: time from the start of the run to the first
# visible window, the working set (resident memory of the Windows process) 1 s after the window
# showed, medians and their ratios; and the size of vexo-test.exe. A figure, not a test.
#   bench/win/startup.sh [WINDOWS_BUILD] [RUNS]      (default build/windows, 7)
# Each run is a whole scripts/wine.sh run at 96 DPI: its namespaces, the Wine server, the DPI
# setting and Wine's desktop come into both figures alike.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Loopback only, all of it: a program without its settings file talks to the first-run peer.
[ -n "${VEXO_BENCH_ISOLATED:-}" ] || VEXO_BENCH_ISOLATED=1 exec scripts/isolated.sh "$0" "$@"
build=${1:-build/windows}
runs=${2:-7}
minimal=$build/bench/win/minimal_window.exe
tool=$build/app/vexo-test.exe
[ -f "$minimal" ] || { echo "build first: cmake --build --preset windows" >&2; exit 1; }
. scripts/lib.sh
work=$(mktemp -d)
vexo_work=$work
vexo_cleanup_trap
vexo_start_xvfb "$work"

# The Windows process of the run (the wine process that runs EXE), by its command line.
process_of() {
    ps -e -o pid=,args= | awk -v exe="$1" '$2 == exe { print $1; exit }'
}

# Prints "<ms to a visible window> <working set kB>" for one run of EXE (window class CLASS).
measure() {
    local exe=$1 class t0 t1 pid rss
    class=$(basename "$exe")
    t0=$(date +%s%N)
    vexo_wine_gui_start 96 "$work/run.log" "$exe"
    vexo_wine_window_of "$wine_gui_pid" "$class" 120 >/dev/null || { echo "$exe showed no window:" >&2; cat "$work/run.log" >&2; exit 1; }
    t1=$(date +%s%N)
    sleep 1
    pid=$(process_of "$exe")
    rss=$(awk '/^VmRSS/ { print $2 }' "/proc/${pid:-0}/status" 2>/dev/null || echo 0)
    vexo_wine_gui_end "$wine_gui_pid" 60 || true
    echo "$(((t1 - t0) / 1000000)) $rss"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The fastest and slowest run: on a busy machine single runs differ by more than the programs do,
# and a ratio of medians means little without that.
spread() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }

# The first run of a prefix makes it (a minute); a first run keeps that and the disk cache out.
measure "$minimal" >/dev/null
if [ -f "$tool" ]; then
    # The link points at a loopback port where nothing answers; start-up sends nothing anyway.
    # The prefix scripts/wine.sh gives a program with windows.
    prefix=${VEXO_WINEPREFIX:-$PWD/build/windows/wineprefix-gui}
    [ -n "${VEXO_WINEPREFIX:-}" ] || [ "$(id -u)" -eq 0 ] || prefix=$HOME/.vexo-wineprefix-gui
    for appdata in "$prefix"/drive_c/users/*/AppData/Roaming; do
        [ -d "$appdata" ] && [[ $appdata != */Public/* ]] && vexo_loopback_ini 9 >"$appdata/vexo-test.ini"
    done
    measure "$tool" >/dev/null
fi
: >"$work/minimal"
: >"$work/tool"
for _ in $(seq "$runs"); do # alternate, so that the machine's noise hits both alike
    measure "$minimal" >>"$work/minimal"
    [ ! -f "$tool" ] || measure "$tool" >>"$work/tool"
done

echo "== start-up under Wine to a visible window, Xvfb without a window manager, 96 DPI ($runs runs each, medians)"
row() { printf '  %-16s start-up %6s ms (runs %s ms)   working set 1 s after %7s kB\n' "$@"; }
m_ms=$(cut -d' ' -f1 "$work/minimal" | median)
m_rss=$(cut -d' ' -f2 "$work/minimal" | median)
row "minimal window" "$m_ms" "$(cut -d' ' -f1 "$work/minimal" | spread)" "$m_rss"
echo "  minimal_window.exe: $(stat -c %s "$minimal") bytes"
if [ ! -f "$tool" ]; then
    echo "  vexo-test.exe: missing in $build (not built yet): the minimal window alone"
    exit 0
fi
t_ms=$(cut -d' ' -f1 "$work/tool" | median)
t_rss=$(cut -d' ' -f2 "$work/tool" | median)
row vexo-test.exe "$t_ms" "$(cut -d' ' -f1 "$work/tool" | spread)" "$t_rss"
awk -v a="$t_ms" -v b="$m_ms" -v c="$t_rss" -v d="$m_rss" \
    'BEGIN { printf "  ratio to the minimal window: start-up %.2f (target <= 1.10), working set %.2f\n", a / b, c / d }'
stripped=$work/vexo-test.exe
x86_64-w64-mingw32-strip -o "$stripped" "$tool"
echo "  vexo-test.exe: $(stat -c %s "$tool") bytes as built, $(stat -c %s "$stripped") stripped (as the zip has it)"
