#!/usr/bin/env bash
# The Win32 widget set's kinds and calls under Wine on Xvfb with openbox, driven through the X
# server as a user drives them, on the form of kinds_form.exe, which prints what happened: the
# calls another thread posts, run in their order on the window thread, also while a message
# box is open; timers, single-shot and repeating.
#   e2e_kinds.sh KINDS_FORM.exe ARTIFACTS_DIR
set -euo pipefail
exe=$1
artifacts=${VEXO_ARTIFACTS:-$2}/win
. "$(dirname "$0")/../../scripts/lib.sh"
vexo_x_test_begin xdotool import openbox
export VEXO_WINEPREFIX=$work/wineprefix
mkdir -p "$artifacts"
class=$(basename "$exe")
failures=0
out=$work/kinds.out

check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# Waits up to SECONDS (default 20) for a line LINE (a grep pattern, whole line) in the output.
said() {
    local until=$((SECONDS + ${2:-20}))
    while [ $SECONDS -lt $until ]; do
        tr -d '\r' <"$out" | grep -qx -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
# How many lines LINE there are now.
count() { tr -d '\r' <"$out" | grep -cx -- "$1" || true; }
dpi=96
px() { echo $(($1 * dpi / 96)); }
click() { # X Y in the description's pixels of the form's client area
    timeout 5 xdotool mousemove --window "$wid" "$(px "$1")" "$(px "$2")" click 1
}
focus() { timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; }

vexo_start_openbox "$work/openbox.log" || { echo "FAILED: openbox did not start"; exit 1; }
vexo_wine_gui_start "$dpi" "$out" "$exe"
wid=$(vexo_wine_window_of "$wine_gui_pid" "$class" 90 '^Kinds$') || {
    echo "FAILED: no window"
    cat "$out"
    exit 1
}
focus "$wid"
check "the form was shown" said shown

# --- Timers: the single-shot one once, the repeating one until its handler stops it.
check "the single-shot timer fires" said 'timer once'
check "the repeating timer ticks 5 times" said 'tick 5'
sleep 1
check "the single-shot timer fired once ($(count 'timer once'))" test "$(count 'timer once')" = 1
check "the repeating timer stopped by its handler ticks no more ($(count 'tick [0-9]*'))" test "$(count 'tick [0-9]*')" = 5

# --- Posted calls: a thousand from another thread, in order, run while the box is open.
click 61 28 # Post
check "the posted calls run in order while the message box is open" said 'posted 1000 in order, box open=1'
check "no posted call out of order" test "$(count 'posted call .*')" = 0
box=""
for _ in $(seq 100); do
    for w in $(timeout 5 xdotool search --onlyvisible --name '^Kinds$' 2>/dev/null); do
        [ "$w" = "$wid" ] || box=$w
    done
    [ -z "$box" ] || break
    sleep 0.1
done
check "the message box is open" test -n "$box"
focus "$box"
timeout 5 xdotool key Return
check "the box closed after all of them" said 'box closed after 1000 posted calls'

focus "$wid"
timeout 5 xdotool key alt+F4
if vexo_wine_gui_wait "$wine_gui_pid" 30; then
    check "Alt+F4 closes the form with status 0 (got $wine_gui_status)" test "$wine_gui_status" -eq 0
else
    check "Alt+F4 closes the form" false
fi
[ "$failures" -eq 0 ] || { echo "--- the form said"; cat "$out"; exit 1; }
echo PASS
