#!/usr/bin/env bash
# The Win32 widget set's kinds and calls under Wine on Xvfb with openbox, driven through the X
# server as a user drives them, on the form of kinds_form.exe, which prints what happened: the
# calls another thread posts, run in their order on the window thread, also while a message
# box or a file dialog is open; timers, single-shot and repeating; check boxes by click, Space
# and setter; the spin box by its arrows, Page keys, wheel and typing (a number typed counts
# once, whole, at Enter or when the focus leaves); a drop-down list; a toggle button and a
# control hidden by the description; an access key that focuses its label's control; a short
# cut; a tool tip; the text colour; the common file dialogs answered by typing a name. The form
# at 96 and 192 DPI goes to the artifacts.
#   e2e_kinds.sh KINDS_FORM.exe ARTIFACTS_DIR
set -euo pipefail
exe=$1
artifacts=${VEXO_ARTIFACTS:-$2}/win
. "$(dirname "$0")/../../scripts/lib.sh"
vexo_x_test_begin xdotool import convert openbox
export VEXO_WINEPREFIX=$work/wineprefix
mkdir -p "$artifacts"
class=$(basename "$exe")
failures=0
out=$work/kinds.out

check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# Waits up to SECONDS (default 20) for a line LINE (a grep pattern, whole line) in the output;
# said_text for a line of plain text (a Windows path, whose backslashes are no pattern).
said() {
    local until=$((SECONDS + ${2:-20}))
    while [ $SECONDS -lt $until ]; do
        tr -d '\r' <"$out" | grep -qx "${grep_kind:--e}" "$1" && return 0
        sleep 0.1
    done
    return 1
}
said_text() { grep_kind=-F said "$@"; }
# How many lines LINE there are now.
count() { tr -d '\r' <"$out" | grep -cx -- "$1" || true; }
# Waits up to 20 s for the Nth line LINE; passes when there are N of them, no more.
said_n() {
    local until=$((SECONDS + 20))
    while [ $SECONDS -lt $until ] && [ "$(count "$2")" -lt "$1" ]; do sleep 0.1; done
    [ "$(count "$2")" -eq "$1" ]
}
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

# --- Setters tell of a change as the person's changes do, and of nothing else.
check "SetChecked tells of its one change" test "$(count 'markers=1')" = 1
check "SetValue holds the number to Min..Max and tells each change once" \
    test "$(tr -d '\r' <"$out" | grep '^interval=' | tr '\n' ' ')" = 'interval=5000 interval=500 '
check "SetItemIndex out of range chooses none, and back" \
    test "$(tr -d '\r' <"$out" | grep '^link=' | tr '\n' ' ')" = 'link=-1  link=0 UDP '
check "the description's Visible=false hides the control" said 'hidden visible=0 follow=0 pause down=0'
vexo_wine_screenshot "$wid" "$artifacts/kinds-form-$dpi.png" || true

# --- Check box: a click, then Space on it (it has the focus from the click).
click 40 88
check "a click checks the check box" said 'follow=1'
timeout 5 xdotool key space
check "Space unchecks it" said 'follow=0'
# Its access key (Alt+F) checks it again, from anywhere in the form.
click 120 204
timeout 5 xdotool key alt+f
check "its access key checks it" said_n 2 'follow=1'

# --- The spin box, reached by its label's access key: typed text counts once, whole.
changes=$(count 'interval=.*')
timeout 5 xdotool key alt+i
timeout 5 xdotool type --delay 60 250
sleep 0.5
check "typing alone changes nothing" test "$(count 'interval=.*')" = "$changes"
timeout 5 xdotool key Return
check "Alt+I focused the spin box, and Enter takes 250" said 'interval=250'
check "250 typed is one change, never 2 or 25" test "$(count 'interval=2')$(count 'interval=25')" = 00
timeout 5 xdotool key Up
check "Up steps one LineSize at once" said 'interval=260'
timeout 5 xdotool key Prior
check "Page Up steps ten of them" said 'interval=360'
timeout 5 xdotool key Down
check "Down steps back one" said 'interval=350'
click 196 113 # the upper arrow
check "a click on the upper arrow steps one" said_n 2 'interval=360'
timeout 5 xdotool mousemove --window "$wid" "$(px 140)" "$(px 120)" click 4
check "a notch of the wheel steps one" said 'interval=370'
timeout 5 xdotool key ctrl+a
timeout 5 xdotool type --delay 60 99999
timeout 5 xdotool key Tab
check "the focus leaving takes what was typed, held to Max" said_n 2 'interval=5000'
timeout 5 xdotool key shift+Tab ctrl+a
timeout 5 xdotool type --delay 60 '12x'
timeout 5 xdotool key Return
sleep 0.5
check "text that is no number changes nothing" test "$(count 'interval=.*')" = 9
timeout 5 xdotool key ctrl+a
timeout 5 xdotool type --delay 60 '70 ms'
timeout 5 xdotool key Return
check "the number with its suffix typed is taken" said 'interval=70'

# --- The drop-down list: opened by a click, the mouse over its third item, then its second
# item chosen by a click: one change, to what was chosen.
click 100 154
sleep 1
timeout 5 xdotool mousemove --window "$wid" "$(px 60)" "$(px 204)"
sleep 0.5
click 60 189
check "a click in the list chooses Serial, told once" said_n 1 'link=1 Serial'
# The keys in the open list pass over Replay and Serial to UDP; Enter chooses it.
timeout 5 xdotool key alt+Down
sleep 0.5
timeout 5 xdotool key Down Up Up Return
check "the keys in the open list choose UDP, told once" said_n 2 'link=0 UDP'
check "what the mouse and the keys passed over is no choice" test "$(count 'link=2.*')$(count 'link=1 Serial')" = 01

# --- The edit box: Enter and the focus leaving enter its text.
click 100 204
timeout 5 xdotool type --delay 60 run
timeout 5 xdotool key Return
check "Enter enters the edit's text, which keeps the focus" said 'name=run focused=1'
timeout 5 xdotool type --delay 60 7
timeout 5 xdotool key Tab
check "the focus leaving enters the edited text" said 'name=run7 focused=0'
timeout 5 xdotool key shift+Tab Tab
sleep 0.5
check "the focus leaving an unedited box enters nothing" test "$(count 'name=.*')" = 2

# --- The toggle button shows the hidden button, whose access key works only then.
timeout 5 xdotool key alt+h
sleep 0.5
check "a hidden button's access key does nothing" test "$(count 'hidden clicked')" = 0
click 349 28
check "a click puts the toggle button down" said 'pause down=1'
check "and shows the hidden button" said 'hidden visible=1'
timeout 5 xdotool key alt+h
check "the shown button's access key clicks it" said 'hidden clicked'
click 349 28
check "the next click puts the toggle button up" said 'pause down=0'

# --- A tool tip over the spin box: a window of the program's shows while the mouse rests.
tips() { timeout 5 xdotool search --onlyvisible --classname "^${class//./\\.}\$" 2>/dev/null | grep -vxc "$wid" || true; }
tip=0
timeout 5 xdotool mousemove --window "$wid" "$(px 140)" "$(px 118)"
for _ in $(seq 50); do
    timeout 5 xdotool mousemove --window "$wid" "$(px 141)" "$(px 119)"
    tip=$(tips)
    [ "$tip" -eq 0 ] || break
    sleep 0.2
done
check "the spin box's hint shows as a tool tip" test "$tip" -gt 0
timeout 5 xdotool mousemove --window "$wid" "$(px 440)" "$(px 280)"

# --- The text colour: the warning's label holds red pixels, the other labels none.
shot=$work/colour.png
timeout 30 import -window "$wid" "$shot" || true
reds() { convert "$shot" -crop "$1" +repage -fx '(r>0.6 && g<0.3 && b<0.3) ? 1 : 0' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0; }
check "the warning is drawn in red ($(reds "$(px 140)x$(px 16)+$(px 232)+$(px 196)") pixels)" \
    test "$(reds "$(px 140)x$(px 16)+$(px 232)+$(px 196)")" -gt 20
check "the interval's label is not ($(reds "$(px 64)x$(px 16)+$(px 32)+$(px 112)"))" \
    test "$(reds "$(px 64)x$(px 16)+$(px 32)+$(px 112)")" -eq 0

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

# --- The file dialogs, by the short cut and by a click; a name typed, Enter.
data=$work/data
mkdir -p "$data"
echo 0 >"$data/run1.csv"
data_win="Z:${data//\//\\}"
dialog() { # TITLE: waits for the dialog so titled and gives it the keyboard
    local d
    d=$(vexo_wine_window_of "$wine_gui_pid" "$class" 60 "^$1\$") || return 1
    focus "$d"
    sleep 0.5
}
answer() { # NAME: typed into the dialog, and Enter
    timeout 5 xdotool type --delay 40 "$1"
    timeout 5 xdotool key Return
}
save_dialog() { # opened by a click on Save
    focus "$wid"
    click 253 28
    dialog 'Save the recording' || { check "the Save button opens the Save dialog" false; return 1; }
}
focus "$wid"
timeout 5 xdotool key ctrl+o
if dialog 'Open a recording'; then
    check "a posted call runs while the dialog is open, the form disabled under it" \
        said 'posted during the file dialog, form enabled=0'
    check "a timer fires while it is open" said 'timer during the file dialog'
    vexo_wine_screenshot "$(vexo_wine_window_of "$wine_gui_pid" "$class" 5 '^Open a recording$')" \
        "$artifacts/kinds-open-dialog-$dpi.png" || true
    answer "$data_win\\run1.csv"
    check "Ctrl+O opened the Open dialog, which gives the path typed" said_text "open=$data_win\\run1.csv"
else
    check "Ctrl+O opens the Open dialog" false
fi
if save_dialog; then
    answer "$data_win\\new1"
    check "the Save dialog adds the default suffix to a name typed without one" said_text "save=$data_win\\new1.csv"
fi
# A name that is there already: the dialog asks first, and Yes (Enter) gives it.
if save_dialog; then
    answer "$data_win\\run1"
    asked=0
    for _ in $(seq 100); do
        asked=$({ timeout 5 xdotool search --onlyvisible --classname "^${class//./\\.}\$" 2>/dev/null || true; } | grep -vxc "$wid" || true)
        [ "$asked" -lt 2 ] || break
        sleep 0.1
    done
    # The dialog and its question over the form.
    check "saving over a file asks first ($asked windows over the form)" test "$asked" -ge 2 -a "$(count 'save=.*run1.csv')" = 0
    timeout 5 xdotool key Return
    check "Yes gives its path" said_text "save=$data_win\\run1.csv"
fi
if save_dialog; then
    timeout 5 xdotool key Escape
    check "Esc cancels the dialog" said 'save=(cancelled)'
fi

focus "$wid"
timeout 5 xdotool key alt+F4
if vexo_wine_gui_wait "$wine_gui_pid" 30; then
    check "Alt+F4 closes the form with status 0 (got $wine_gui_status)" test "$wine_gui_status" -eq 0
else
    check "Alt+F4 closes the form" false
fi

# --- 192 DPI: the form twice as large, for the eye too.
dpi=192
vexo_wine_gui_start "$dpi" "$work/kinds-192.out" "$exe"
if wid=$(vexo_wine_window_of "$wine_gui_pid" "$class" 90 '^Kinds$'); then
    sleep 1
    vexo_wine_screenshot "$wid" "$artifacts/kinds-form-$dpi.png" || true
    width=$(timeout 5 xdotool getwindowgeometry "$wid" | sed -n 's/^ *Geometry: \([0-9]*\)x.*/\1/p')
    check "at 192 DPI the form is twice as wide ($width)" test "$width" -eq 960
    focus "$wid"
    timeout 5 xdotool key alt+F4
    vexo_wine_gui_wait "$wine_gui_pid" 30 || check "Alt+F4 closes the form at 192 DPI" false
else
    check "the form shows at 192 DPI" false
fi

[ "$failures" -eq 0 ] || { echo "--- the form said"; cat "$out"; exit 1; }
echo PASS
