#!/usr/bin/env bash
# The paint box under Wine on Xvfb, at 96 and 192 DPI, driven through the X server as a user
# drives it (paint_box.exe): presses, releases and a double click at the box's own units, a
# drag that leaves the box, the pointer leaving it, the wheel over it while a button has the
# focus, the keys it takes (Esc among them) and the one it leaves to the form (Enter presses the
# default button), Tab and Shift+Tab through it, Ctrl+C onto the X clipboard, and what it drew
# where the press was, read off the screen.
#   e2e_paint_box.sh PAINT_BOX.exe ARTIFACTS_DIR
set -euo pipefail
exe=$1
artifacts=${VEXO_ARTIFACTS:-$2}/win
. "$(dirname "$0")/../../scripts/lib.sh"
vexo_x_test_begin xdotool xclip import
export VEXO_WINEPREFIX=$work/wineprefix
mkdir -p "$artifacts"
class=$(basename "$exe")
failures=0
check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
lines() { tr -d '\r' <"$log"; }
# Waits up to 15 s for the line LINE in the program's output.
saw() {
    local until=$((SECONDS + 15))
    while [ $SECONDS -lt $until ]; do
        lines | grep -qxF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
expect() { check "$dpi: $1" saw "$1"; }
count() { lines | grep -cxF -- "$1" || true; }
# The screen's pixel at unit U,V of the box, the middle of the unit's pixels.
x_of() { echo $((box_x + $1 * dpi / 96 + dpi / 192)); }
y_of() { echo $((box_y + $1 * dpi / 96 + dpi / 192)); }
point() { timeout 5 xdotool mousemove "$(x_of "$1")" "$(y_of "$2")"; }
pixel() { # X Y on the screen: its colour as ImageMagick names it
    timeout 30 import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.* \(#[0-9A-F]\{6\}\).*/\1/p'
}
# Whether the pixel at X Y becomes COLOUR within a few seconds: the program tells of its paint
# before the X server necessarily shows what Wine sent it.
pixel_is() {
    local until=$((SECONDS + 5))
    until [ "$(pixel "$1" "$2")" = "$3" ]; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}

run() {
    dpi=$1
    log=$work/paint-box-$dpi.log
    echo "== $dpi DPI"
    vexo_wine_gui_start "$dpi" "$log" "$exe"
    if ! wid=$(vexo_wine_window_of "$wine_gui_pid" "$class" 90 '^PaintBoxForm$') ||
        ! saw "painted -10 -10"; then
        check "$dpi: the form shows and its box is painted" false
        cat "$log"
        vexo_wine_gui_end "$wine_gui_pid" || true
        return
    fi
    read -r box_x box_y < <(lines | sed -n 's/^box \([0-9-]*\) \([0-9-]*\)$/\1 \2/p' | head -n 1)
    timeout 5 xdotool windowfocus --sync "$wid" 2>/dev/null || true

    # A press and a release at a place of the box, and what the box drew there.
    point 30 40
    timeout 5 xdotool click 1
    expect "down 30 40 Left 0"
    expect "up 30 40 Left"
    expect "painted 30 40"
    check "$dpi: the square is drawn at the press ($(pixel "$(x_of 30)" "$(y_of 40)"))" \
        pixel_is "$(x_of 30)" "$(y_of 40)" "#DC0000"
    check "$dpi: the line at x = 100 ($(pixel "$(x_of 100)" "$(y_of 60)"))" \
        pixel_is "$(x_of 100)" "$(y_of 60)" "#0000C8"
    check "$dpi: nothing beside it ($(pixel "$(x_of 101)" "$(y_of 60)"))" \
        pixel_is "$(x_of 101)" "$(y_of 60)" "#FFFFFF"
    vexo_wine_screenshot "$wid" "$artifacts/paint-box-$dpi.png" || true

    point 50 60
    timeout 5 xdotool click --repeat 2 --delay 60 1
    expect "double 50 60"

    # The keys: the box had the focus from the press. Esc is the box's, so the cancel button
    # stays up; Enter it leaves, and the form's default button has it.
    timeout 5 xdotool key Escape
    expect "key Escape 0"
    timeout 5 xdotool key Right a
    expect "key Right 0"
    expect "key Letter A 0"
    check "$dpi: Esc stayed in the box ($(count "click After 1") clicks of After)" test "$(count "click After 1")" -eq 0
    timeout 5 xdotool key Return
    expect "click After 1"
    # The default button took the focus as it was pressed (BM_CLICK): a press gives it back.
    point 60 70
    timeout 5 xdotool click 1
    expect "down 60 70 Left 0"
    vexo_x_clipboard_set before
    timeout 5 xdotool key ctrl+c
    expect "copied"
    check "$dpi: Ctrl+C put the box's two lines on the clipboard" \
        test "$(vexo_wine_clipboard before | tr '\n' '|')" = "copied from the box|second line|"

    # The wheel over the box while a button has the focus: the box under the pointer has it,
    # also where the system gives it to the focus (the click posts one so).
    timeout 5 xdotool mousemove "$(x_of 36)" "$(y_of -20)" click 1 # the middle of Before
    expect "click Before 1"
    expect "wheel 33 44 240 0"
    point 70 30
    timeout 5 xdotool click 4
    expect "wheel 70 30 120 0"
    timeout 5 xdotool click 5
    expect "wheel 70 30 -120 0"
    # Tab goes from Before into the box and on to After; Shift+Tab back into the box.
    timeout 5 xdotool key Tab b
    expect "key Letter B 0"
    timeout 5 xdotool key Tab space
    expect "click After 2"
    timeout 5 xdotool key shift+Tab d
    expect "key Letter D 0"

    # A drag keeps the pointer's moves and the release with the box also outside it.
    point 10 10
    timeout 5 xdotool mousedown 1
    expect "down 10 10 Left 0"
    point 250 12
    expect "drag 250 12"
    timeout 5 xdotool mouseup 1
    expect "up 250 12 Left"
    # The pointer leaves the box; a press with Shift held says so.
    point 100 100
    expect "move 100 100"
    point 100 150
    expect "leave"
    point 5 5
    timeout 5 xdotool keydown shift click 1 keyup shift
    expect "down 5 5 Left 1"

    timeout 5 xdotool key alt+F4
    if vexo_wine_gui_wait "$wine_gui_pid" 30; then
        check "$dpi: Alt+F4 closes the form with status 0 (got $wine_gui_status)" test "$wine_gui_status" -eq 0
    else
        check "$dpi: Alt+F4 closes the form" false
    fi
}

run 96
run 192
[ "$failures" -eq 0 ] || { echo "--- the program's output at $dpi DPI"; lines | tail -n 60; }
[ "$failures" -eq 0 ]
