#!/usr/bin/env bash
# The PNG files the GDI canvas writes, read back by a tool of this system's own (ImageMagick):
# the size in device pixels at 96 and 192 DPI and the colours where the test drew them.
#   canvas_png.sh TEST_WIN_CANVAS.exe
set -euo pipefail
exe=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v convert >/dev/null || { echo "SKIP: convert is missing (scripts/deps.sh installs imagemagick)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
VEXO_PNG_DIR="Z:${work//\//\\}" "$root/scripts/wine.sh" "$exe" --gtest_filter='SavePNG.WritesThePictureAtItsDevicePixels'
failures=0
check() { # NAME COMMAND...
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
for dpi in 96 192; do
    png=$work/canvas-$dpi.png
    s=$((dpi / 96))
    check "$dpi: a PNG file" test "$(identify -format %m "$png" 2>&1)" = PNG
    check "$dpi: $((40 * s))x$((30 * s)) pixels ($(identify -format %wx%h "$png"))" \
        test "$(identify -format %wx%h "$png")" = "$((40 * s))x$((30 * s))"
    # The red square from 10 to 19, the blue line along the last row, white around them.
    for at in "10 10 srgb(220,0,0)" "19 19 srgb(220,0,0)" "9 10 srgb(255,255,255)" "20 19 srgb(255,255,255)" "0 29 srgb(0,0,200)" \
        "39 29 srgb(0,0,200)" "5 28 srgb(255,255,255)"; do
        read -r x y want <<<"$at"
        for dx in $(seq 0 $((s - 1))); do
            got=$(pixel "$png" $((x * s + dx)) $((y * s + dx)))
            check "$dpi: pixel of unit $x,$y (+$dx) is $want ($got)" test "$got" = "$want"
        done
    done
done
[ "$failures" -eq 0 ]
