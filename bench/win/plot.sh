#!/usr/bin/env bash
# The monitor's plot under Wine (bench_win_plot.exe): a frame of an hour at 100 reads/s, four
# traces, 1024x768, through the GDI canvas against plain GDI polylines of the same points, at
# 96 and 192 DPI; medians and ratios. A figure, not a test.
#   bench/win/plot.sh [WINDOWS_BUILD] [FRAMES]      (default build/windows, 31)
set -euo pipefail
cd "$(dirname "$0")/../.."
# Loopback only, as every program of the tree run by hand.
[ -n "${VEXO_BENCH_ISOLATED:-}" ] || VEXO_BENCH_ISOLATED=1 exec scripts/isolated.sh "$0" "$@"
build=${1:-build/windows}
frames=${2:-31}
exe=$build/bench/win/bench_win_plot.exe
[ -f "$exe" ] || { echo "build first: cmake --build --preset windows (the Windows build needs the monitor's folder)" >&2; exit 1; }
echo "under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo wine64), load $(cut -d' ' -f1-3 /proc/loadavg)"
# The frames as pictures beside the other screenshots of the Windows build.
mkdir -p "$build/artifacts"
pictures=$(cd "$build/artifacts" && pwd)
VEXO_PLOT_PNG_DIR="Z:${pictures//\//\\}" scripts/wine.sh "$exe" "$frames"
echo "pictures: $build/artifacts/wine-plot-96.png, wine-plot-192.png"
