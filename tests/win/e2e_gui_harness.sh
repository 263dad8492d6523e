#!/usr/bin/env bash
# The Wine harness for windows, on a Win32 window with one label and one button: shown under
# Wine on Xvfb without a window manager and under openbox, at 96 and at 192 DPI (laid out twice
# as large there), found by its class, screenshotted, its button clicked with the X pointer and
# the text it copies read from the X clipboard, closed with Alt+F4 (status 0); and a window left
# open ended as "End task" ends it.
#   e2e_gui_harness.sh MINIMAL_WINDOW.exe ARTIFACTS_DIR
set -euo pipefail
exe=$1
artifacts=${VEXO_ARTIFACTS:-$2}/win
. "$(dirname "$0")/../../scripts/lib.sh"
vexo_x_test_begin xdotool xclip import identify openbox
# A Wine prefix of the run's own: on a shared one another run (a benchmark, the window's test
# on the same build tree) may hold the prefix while this run's window is due.
export VEXO_WINEPREFIX=$work/wineprefix
mkdir -p "$artifacts"
class=$(basename "$exe")
failures=0

check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# The window's size as WIDTHxHEIGHT.
size_of() { timeout 5 xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: //p'; }

# show WM DPI: one run, from start to Alt+F4; sets width.
show() {
    local wm=$1 dpi=$2 wid shot text
    echo "== $wm, $dpi DPI"
    vexo_wine_gui_start "$dpi" "$work/wine-$wm-$dpi.log" "$exe"
    if ! wid=$(vexo_wine_window_of "$wine_gui_pid" "$class" 90 '^MinimalWindow$'); then
        check "$wm $dpi: the window shows" false
        cat "$work/wine-$wm-$dpi.log"
        vexo_wine_gui_end "$wine_gui_pid" || true
        return
    fi
    echo "ok: $wm $dpi: the window shows ($wid, $(size_of "$wid"))"
    width=$(size_of "$wid" | cut -dx -f1)

    shot=$artifacts/minimal-window-$wm-$dpi.png
    # Drawn, not an empty or black rectangle: the face, the label's text, the button's frame,
    # within a few seconds of the window's showing (Wine maps it before it paints it).
    check "$wm $dpi: screenshot $shot" vexo_wine_screenshot_drawn "$wid" "$shot"
    check "$wm $dpi: the screenshot shows more than two colours ($(identify -format %k "$shot"))" \
        test "$(identify -format %k "$shot")" -gt 2

    # The button's middle, in the window's own pixels at this DPI (16 + 48, 48 + 14 at 96).
    vexo_x_clipboard_set before
    timeout 5 xdotool mousemove --window "$wid" $((64 * dpi / 96)) $((62 * dpi / 96)) click 1
    text=$(vexo_wine_clipboard before) || text=""
    check "$wm $dpi: the click copies the label's text ($text)" test "$text" = ADC1

    timeout 5 xdotool windowfocus --sync "$wid" 2>/dev/null || true
    timeout 5 xdotool key alt+F4
    if vexo_wine_gui_wait "$wine_gui_pid" 30; then
        check "$wm $dpi: Alt+F4 closes it with status 0 (got $wine_gui_status)" test "$wine_gui_status" -eq 0
    else
        check "$wm $dpi: Alt+F4 closes it" false
    fi
}

declare -A widths
for dpi in 96 192; do
    show none "$dpi"
    widths[none-$dpi]=${width:-0}
done
vexo_start_openbox "$work/openbox.log" || { echo "FAILED: openbox did not start"; exit 1; }
for dpi in 96 192; do
    show openbox "$dpi"
    widths[openbox-$dpi]=${width:-0}
done
for wm in none openbox; do
    check "$wm: twice as wide at 192 DPI as at 96 (${widths[$wm-96]}, ${widths[$wm-192]})" \
        test "${widths[$wm-192]}" -eq $((2 * ${widths[$wm-96]})) -a "${widths[$wm-96]}" -gt 0
done

# A window nobody closes: the harness's end asks it to close, and it goes with status 0.
vexo_wine_gui_start 96 "$work/wine-end.log" "$exe"
if vexo_wine_window_of "$wine_gui_pid" "$class" 90 '^MinimalWindow$' >/dev/null && vexo_wine_gui_end "$wine_gui_pid" 30; then
    check "End task closes the window with status 0 (got $wine_gui_status)" test "$wine_gui_status" -eq 0
else
    check "End task ends the run" false
fi

echo "screenshots in $artifacts"
[ "$failures" -eq 0 ]
