#!/usr/bin/env bash
# vexo-test.exe under Wine on an X server of its own (Xvfb), as a user meets it, against the
# native board simulator over loopback: the first run's settings file byte for byte, Get ADCs by
# a click and by Tab and Space, "Timeout", "Error" and "Open error!", a slider that sends both
# values, the UDP dialog edited by typing and by pasting, left by Enter and by its close box,
# the placement over sessions with moves and odd stored values, the session's end with a dialog
# open. Every text is read as a user would: selected, copied, read from the X clipboard.
# Screenshots of the window and the dialog at 96 and 192 DPI go to the artifacts.
# The serial dialog, which the window's port never shows (it is always in UDP mode), comes
# from a test program of its own in each language: its keys, its texts, its results.
#   e2e_window.sh NATIVE_BUILD VEXO_TEST_EXE END_SESSION_EXE SERIAL_DIALOG_EXE ARTIFACT_DIR
set -euo pipefail
native=$1 exe=$2 ender=$3 serial=$4 artifacts=${VEXO_ARTIFACTS:-$5}
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_sh=$root/scripts/wine.sh
board=$native/tools/vexo-board
[ -x "$board" ] || { echo "skipped: no native $board (build the sanitize preset first)"; exit 77; }
grep -q -- '--display :N' "$wine_sh" || { echo "skipped: $wine_sh runs no program with windows"; exit 77; }
. "$root/scripts/lib.sh"
vexo_x_test_begin xdotool xclip import xprop xwininfo
# A Wine prefix of the run's own. On a shared one, runs take turns program by program
# (scripts/wine.sh's lock): another run of this test, a benchmark or a harness run on the same
# build tree then holds the prefix while a window of this run is due, and points the prefix's
# AppData at its own settings file.
export VEXO_WINEPREFIX=$work/wineprefix
export ASAN_OPTIONS=detect_leaks=0
mkdir -p "$artifacts"
failures=0
dpi=96
log=$work/tool.log
: >"$log"

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else fail "$1"; fi
}
fatal() {
    echo "FAILED: $*"
    echo "--- tool log"
    tail -n 40 "$log"
    exit 1
}
win() { "$wine_sh" --display "$DISPLAY" --dpi "$dpi" "$@"; }
# The harness itself in the background (not a subshell around it), so that its pid is the one
# to stop: a signal stops no program with windows, and only the harness's end takes them along.
win_bg() { "$wine_sh" --display "$DISPLAY" --dpi "$dpi" "$@" & }

# The settings file lives in a folder of the test's own: the prefix's "AppData" points there
# while the test runs, and back where it was after it. Wine's explorer, which every program with
# windows starts, makes "Shell Folders" anew from "User Shell Folders" (as Windows does): both
# are set.
appdata=$work/appdata
mkdir "$appdata"
ini=$appdata/vexo-test.ini
folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
appdata_of() { # KEY: the AppData value under it now
    win reg query "$folders\\$1" /v AppData 2>/dev/null | tr -d '\r' | sed -n 's/^ *AppData *REG_[A-Z_]* *//p'
}
set_appdata() { # KEY TYPE VALUE
    win reg add "$folders\\$1" /v AppData /t "$2" /d "$3" /f >/dev/null 2>&1
}
old_shell=$(appdata_of 'Shell Folders') || true
old_user=$(appdata_of 'User Shell Folders') || true
tool_pid=""
restore_appdata() {
    # The tool first: the harness runs one program at a time in the prefix.
    if [ -n "$tool_pid" ] && kill -0 "$tool_pid" 2>/dev/null; then
        kill -KILL "$tool_pid" 2>/dev/null || true
        wait "$tool_pid" 2>/dev/null || true
    fi
    [ -z "$old_user" ] || set_appdata 'User Shell Folders' REG_EXPAND_SZ "$old_user" || true
    [ -z "$old_shell" ] || set_appdata 'Shell Folders' REG_SZ "$old_shell" || true
    vexo_cleanup
}
trap restore_appdata EXIT
appdata_win="Z:${appdata//\//\\}"
if ! set_appdata 'User Shell Folders' REG_EXPAND_SZ "$appdata_win" || ! set_appdata 'Shell Folders' REG_SZ "$appdata_win"; then
    fatal "cannot point AppData at $appdata"
fi

# A visible window whose name matches the pattern NAME, within SECONDS (default 60); prints its id.
window_named() {
    local until=$((SECONDS + ${2:-60})) w
    while [ $SECONDS -lt $until ]; do
        w=$(timeout 5 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
        if [ -n "$w" ]; then
            echo "$w"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
visible() { window_named "$1" 2 >/dev/null; }
# What the X server and the harness hold when no visible window matches NAME: every window of
# that name (mapped or not) with its state, the tree, and the processes of the tool's run.
why_no_window() {
    local w
    echo "--- windows named '$1', visible or not"
    for w in $(timeout 5 xdotool search --name "$1" 2>/dev/null); do
        xwininfo -id "$w" 2>&1 | grep -E 'Window id|Map State|Absolute|Width|Height' || true
        xprop -id "$w" WM_STATE _NET_WM_STATE WM_NAME 2>&1 || true
    done
    echo "--- the window tree"
    timeout 5 xwininfo -root -tree 2>&1 | head -n 60 || true
    echo "--- the tool's run (pid $tool_pid)"
    ps -eo pid=,ppid=,stat=,etime=,args= | awk -v top="$tool_pid" '{ parent[$1] = $2; line[$1] = $0 }
        END { for (p in line) for (q = p; q != "" && q != 0; q = parent[q]) if (q == top) { print line[p]; break } }' | head -n 40 || true
}
# Every X call is bounded: an X server or window manager that stops answering fails the test at
# the step it was at, with a word on which, rather than at ctest's time-out.
xdo() {
    local status=0
    timeout 20 xdotool "$@" || status=$?
    [ "$status" != 124 ] || echo "xdotool $* did not answer within 20 s" >&2
    return "$status"
}
# Puts TEXT on the X clipboard. xclip stays behind to serve the selection, off our output.
clip_in() { printf '%b' "$1" | timeout 10 xclip -selection clipboard -i >/dev/null 2>&1; }
clip_out() { timeout 10 xclip -o -selection clipboard 2>/dev/null; }
# A pixel of the description (96 DPI) in the pixels of this run.
px() { echo $(($1 * dpi / 96)); }
focus() { xdo windowactivate --sync "$1" >/dev/null 2>&1 || xdo windowfocus --sync "$1" >/dev/null 2>&1 || true; }
click() { # WINDOW X Y, in the description's pixels of its client area
    xdo mousemove --window "$1" "$(px "$2")" "$(px "$3")" click 1
    sleep 0.3
}
# The text of the edit box at X Y of WINDOW, as a user copies it: a click into it, Home,
# Shift+End, Ctrl+C, read from the X clipboard (which holds a marker before, so that an empty
# box does not read as what was copied last). Tries again until it reads WANT, for a while.
read_box() {
    local text=""
    for _ in $(seq 10); do
        clip_in 'vexo-nothing-copied' || true
        click "$1" "$2" "$3"
        xdo key Home shift+End ctrl+c
        sleep 0.3
        text=$(clip_out || true)
        [ "$text" = 'vexo-nothing-copied' ] && text=""
        [ "$text" = "$4" ] && break
    done
    echo "$text"
}
# Waits up to 10 s until the board's log holds PATTERN at least N (default 1) times.
board_got() {
    for _ in $(seq 100); do
        [ "$(grep -ac "$1" "$board_log")" -ge "${2:-1}" ] && return 0
        sleep 0.1
    done
    return 1
}
# Starts vexo-test.exe (or it under end_session.exe, with ARGS before it); sets tool_pid and wid.
# A run that ends before it shows a window is said with its status and started once more: seen
# once under Wine, with nothing in the log; the second start tells a program that cannot start
# from a start that Wine lost.
start_tool() {
    local attempt rc
    for attempt in 1 2; do
        if [ $# -gt 0 ]; then
            win_bg "$ender" "$@" "Z:${exe//\//\\}" >>"$log" 2>&1
        else
            win_bg "$exe" >>"$log" 2>&1
        fi
        tool_pid=$!
        pids+=("$tool_pid")
        if wid=$(window_named '^MainForm$'); then
            sleep 1
            return 0
        fi
        why_no_window '^MainForm$'
        kill -0 "$tool_pid" 2>/dev/null && fatal "no main window"
        rc=0
        wait "$tool_pid" || rc=$?
        echo "note: the run ended with status $rc before it showed a window (start $attempt)"
        tail -n 5 "$log"
    done
    fatal "no main window"
}
# Waits up to 30 s for the tool to end; gives its status.
tool_status() {
    local rc=0
    for _ in $(seq 300); do kill -0 "$tool_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$tool_pid" 2>/dev/null && return 124
    wait "$tool_pid" || rc=$?
    return $rc
}
# Closes the main window with Alt+F4, as a user does, and waits for the tool to end.
close_tool() {
    focus "$wid"
    xdo key alt+F4
    tool_status || fatal "the tool did not end after Alt+F4 (status $?)"
}
placement() { tr -d '\r' <"$ini" | grep -a '^MAINFORM' | tr '\n' ' ' || true; }
stored() { tr -d '\r' <"$ini" | sed -n "s/^$1=//p"; }
# The outer frame Wine gives the window: its X window (the client area under a window
# manager, which draws the frame) less Wine's own frame, as "LEFT TOP WIDTH HEIGHT".
client_on_screen() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }'
}

# --- The first run, without a window manager: no settings file, the default peer (which the
# loopback-only namespace cannot reach), the default placement.
start_tool
import -window root "$artifacts/wine-main-96-first-run.png"
close_tool
first_run=$'[DEFAULT]\r\nCOMPORT1_PORT=COM1\r\nCOMPORT1_BAUD=5\r\nCOMPORT1_PARITY=2\r\nCOMPORT1_STOPBITS=0\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=192.168.0.1\r\nCOMPORT1_UDPPORT=5020\r\nCOMPORT1_PROTOCOLL=0\r\nCOMPORT1_ID=1\r\nCOMPORT1_DATAALIGNMENT=1\r\nMAINFORMSTATE=0\r\nMAINFORMTOP=100\r\nMAINFORMLEFT=100\r\nMAINFORMWIDTH=1024\r\nMAINFORMHEIGHT=768\r\n'
check "the first run's settings file, byte for byte" cmp -s "$ini" <(printf '%s' "$first_run")
cmp -s "$ini" <(printf '%s' "$first_run") || { echo "--- got"; od -c "$ini" | head -40; }

# --- The boards: one that answers (ADC4 negative), one that never does, one that answers short.
vexo_start_board "$board" "$work/board.log" --adc4 -1234 || fatal "the simulator did not start"
board_log=$work/board.log
good_port=$board_port
vexo_start_board "$board" "$work/silent.log" --no-reply || fatal "the silent simulator did not start"
silent_port=$board_port
vexo_start_board "$board" "$work/short.log" --reply-length 7 || fatal "the short simulator did not start"
short_port=$board_port

vexo_start_openbox "$work/openbox.log" || fatal "openbox did not take the display"
vexo_loopback_ini "$good_port" >"$ini"

# --- Get ADCs by a click; a slider moved by a click in its track; Get ADCs by Tab and Space.
start_tool
click "$wid" 68 84 # "Get ADCs"
check "a click on Get ADCs sends the command" board_got 'rx 0A'
adc4=$(read_box "$wid" 68 308 -1234)
check "ADC4 shows the board's signed -1234 (read '$adc4')" test "$adc4" = -1234
click "$wid" 600 150 # PWM1's track right of its thumb: one page up
check "the slider sends a PWM frame" board_got 'set PWM'
pwm=$(grep -a 'set PWM' "$board_log" | tail -n1 | sed 's/.*set PWM \([0-9]*\) \([0-9]*\)$/\1 \2/' || true)
check "both values in the frame: PWM1 moved a page, PWM2 stayed ('$pwm')" test "$pwm" = "600 500"
focus "$wid"
click "$wid" 600 40 # nothing there: the focus stays where it is
gets=$(grep -ac 'rx 0A' "$board_log" || true)
# The first Tab stop is Settings; from the slider the tab order goes on to Edit5, then round.
click "$wid" 212 84 # into Edit5, the last tab stop
xdo key Tab Tab space
check "Tab, Tab, Space presses Get ADCs" board_got 'rx 0A' $((gets + 1))
xdo key Return
check "Enter presses the focused Get ADCs" board_got 'rx 0A' $((gets + 2))
values=""
for at in 140 196 252 308; do values+="$(read_box "$wid" 68 "$at" x) "; done
read -r a1 a2 a3 a4 <<<"$values"
check "four signed values after Tab/Space: '$values'" test "$a1" = 600 -a "$a2" = 500 -a "$a4" = -1234 -a -n "$a3"
import -window root "$artifacts/wine-main-96.png"

# --- The UDP dialog: typed text and Enter; the port that never answers gives "Timeout".
open_settings() {
    focus "$wid"
    click "$wid" 68 28
    window_named '^UDP settings$' 30
}
dlg=$(open_settings) || fatal "no UDP settings dialog"
import -window root "$artifacts/wine-udp-dialog-96.png"
owner=$(xprop -id "$dlg" WM_TRANSIENT_FOR | sed -n 's/.*# //p')
check "the dialog is owned by the main window" test "$((owner))" = "$((wid))"
address=$(read_box "$dlg" 68 42 127.0.0.1)
check "the dialog shows the stored address ('$address')" test "$address" = 127.0.0.1
click "$dlg" 196 42
xdo key Home shift+End
xdo type --delay 50 "$silent_port"
xdo key Return
for _ in $(seq 50); do [ "$(stored COMPORT1_UDPPORT)" = "$silent_port" ] && break; sleep 0.1; done
check "typed port stored by Enter" test "$(stored COMPORT1_UDPPORT)" = "$silent_port"
click "$wid" 68 84
status=$(read_box "$wid" 212 84 Timeout)
check "no reply shows 'Timeout' ('$status')" test "$status" = Timeout

# --- Pasted text with line breaks, and Enter: the short reply gives "Error".
paste_into() { # WINDOW X Y TEXT: pasted over what the box holds
    clip_in "$4" || fatal "the X clipboard took nothing to paste"
    sleep 0.3
    click "$1" "$2" "$3"
    xdo key Home shift+End ctrl+v
    sleep 0.3
}
dlg=$(open_settings) || fatal "no UDP settings dialog the second time"
paste_into "$dlg" 68 42 '127.0.0.1\r\n'
paste_into "$dlg" 196 42 "\n${short_port}\r\n"
xdo key Return
for _ in $(seq 50); do [ "$(stored COMPORT1_UDPPORT)" = "$short_port" ] && break; sleep 0.1; done
check "pasted port stored on one line" test "$(stored COMPORT1_UDPPORT)" = "$short_port"
check "pasted address stored on one line" grep -aq $'^COMPORT1_IPADDRESS=127.0.0.1\r$' "$ini"
check "every line of the file ends in CR LF" test "$(grep -ac $'[^\r]$' "$ini")" = 0
click "$wid" 68 84
status=$(read_box "$wid" 212 84 Error)
check "a reply of 7 bytes shows 'Error' ('$status')" test "$status" = Error

# --- Esc does nothing in the UDP dialog; its close box leaves it without storing.
before=$(tr -d '\r' <"$ini" | grep -a '^COMPORT1' || true)
dlg=$(open_settings) || fatal "no UDP settings dialog the third time"
click "$dlg" 196 42
xdo key Home shift+End
xdo type --delay 50 "$good_port"
xdo key Escape
sleep 1
check "Esc leaves the UDP dialog open" visible '^UDP settings$'
read -r cx cy cw _ < <(client_on_screen "$dlg")
read -r _ fr ft _ < <(xprop -id "$dlg" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
xdo mousemove $((cx + cw + fr - 12)) $((cy - ft / 2)) click 1 # openbox's close button
for _ in $(seq 50); do window_named '^UDP settings$' 0 >/dev/null || break; sleep 0.1; done
check "the close box ends the dialog" test -z "$(window_named '^UDP settings$' 1 || true)"
status=$(read_box "$wid" 212 84 'Open error!')
check "the dialog left without OK shows 'Open error!' ('$status')" test "$status" = 'Open error!'
check "the close box stored nothing" test "$(tr -d '\r' <"$ini" | grep -a '^COMPORT1')" = "$before"
close_tool

# --- Placement over sessions: a move, a resize, a maximised close, each restored.
sed -i "s/^COMPORT1_UDPPORT=.*/COMPORT1_UDPPORT=$good_port\r/" "$ini"
table=()
session() { # NAME: one run that may change the window with what follows; the stored bounds
    local name=$1
    shift
    start_tool
    local shown
    shown=$(client_on_screen "$wid")
    "$@"
    sleep 0.5
    close_tool
    table+=("$(printf '%-26s shown at %-20s stored %s' "$name" "$shown" "$(placement)")")
}
# Moves that keep the whole frame on the screen: a window manager moves a new window that
# does not fit onto the screen, whatever the program asked for.
moved() { xdo windowmove --sync "$wid" 180 90 >/dev/null 2>&1 || true; }
resized() { xdo windowsize --sync "$wid" 900 600 >/dev/null 2>&1 || true; }
maximised() { xdo key super+Up >/dev/null 2>&1 || true; xdo windowstate --add maximized_vert,maximized_horz "$wid" 2>/dev/null || true; }
nothing() { :; }
session "1 as stored" nothing
size1="$(stored MAINFORMWIDTH) $(stored MAINFORMHEIGHT)" at1="$(stored MAINFORMLEFT) $(stored MAINFORMTOP)"
session "2 moved to 180,90" moved
b2=$(placement)
check "a move changes the stored left and top ($at1 became $(stored MAINFORMLEFT) $(stored MAINFORMTOP))" \
    test "$(stored MAINFORMLEFT) $(stored MAINFORMTOP)" != "$at1"
check "a move keeps the stored size ($size1)" test "$(stored MAINFORMWIDTH) $(stored MAINFORMHEIGHT)" = "$size1"
session "3 restored" nothing
check "the moved window comes back where it was ('$b2')" test "$(placement)" = "$b2"
session "4 resized to 900x600" resized
b4=$(placement)
check "a resize is stored" test "$b4" != "$b2"
session "5 restored" nothing
check "no drift over sessions ('$b4')" test "$(placement)" = "$b4"
# Stored maximised: the window opens maximised, and its close stores the state alone, so that
# the bounds of the last normal close stay for its next restore.
sed -i 's/^MAINFORMSTATE=0/MAINFORMSTATE=2/' "$ini"
maximised_state() { xprop -id "$wid" _NET_WM_STATE | grep -q '_NET_WM_STATE_MAXIMIZED_HORZ'; }
session "6 stored maximised" check "a stored maximised state opens the window maximised" maximised_state
check "a maximised close stores the state and keeps the normal bounds" \
    test "$(placement)" = "${b4/MAINFORMSTATE=0/MAINFORMSTATE=2}"
sed -i 's/^MAINFORMSTATE=2/MAINFORMSTATE=0/' "$ini"
printf '%s\n' "${table[@]}" | tee "$artifacts/wine-placement-sessions.txt"

# --- Odd stored values give a visible window on the screen, and sane values at its close.
for odd in "-2000000000 2147483647 0 -5" "40000 40000 300 200" "100 100 99999 99999"; do
    read -r top left width height <<<"$odd"
    sed -i "s/^MAINFORMTOP=.*/MAINFORMTOP=$top\r/; s/^MAINFORMLEFT=.*/MAINFORMLEFT=$left\r/; s/^MAINFORMWIDTH=.*/MAINFORMWIDTH=$width\r/; s/^MAINFORMHEIGHT=.*/MAINFORMHEIGHT=$height\r/" "$ini"
    start_tool
    read -r x y w h < <(client_on_screen "$wid")
    check "stored '$odd': the window is on the 1280x900 screen (client $x,$y ${w}x$h)" \
        test "$x" -ge 0 -a "$y" -ge 0 -a $((x + w)) -le 1280 -a $((y + h)) -le 900 -a "$w" -gt 32 -a "$h" -gt 32
    close_tool
    check "stored '$odd': what is stored at the close lies on the screen ($(placement))" \
        test "$(stored MAINFORMLEFT)" -ge -32 -a "$(stored MAINFORMTOP)" -ge -32 -a "$(stored MAINFORMWIDTH)" -le 1300 -a "$(stored MAINFORMHEIGHT)" -le 920
done

# --- The session ends with the dialog open: the dialog goes as through its close box (what
# it held is not stored), the placement is stored, the program ends on its own.
sed -i '/^MAINFORM/d' "$ini"
before=$(tr -d '\r' <"$ini" | grep -a '^COMPORT1' || true)
rm -f "$work/end-now"
start_tool "Z:${work//\//\\}\\end-now"
dlg=$(open_settings) || fatal "no UDP settings dialog before the session's end"
click "$dlg" 196 42
xdo type --delay 50 9
touch "$work/end-now"
rc=0
tool_status || rc=$?
check "the tool ended itself at the session's end (status $rc)" test "$rc" -eq 0
check "the session's end stored the placement" grep -aq '^MAINFORMSTATE=0' "$ini"
check "the session's end stored nothing of the dialog" test "$(tr -d '\r' <"$ini" | grep -a '^COMPORT1')" = "$before"
grep -a 'end_session' "$log" | tail -n 3

# --- The serial dialog in each language: its caption, the rate it selects, its keys (the
# arrows inside a radio group, Tab from group to group, Enter, Alt with an access key, Enter on
# the focused Cancel), what it leaves in the port.
serial_dialog() { # LANGUAGE CAPTION KEYS...: the line the program prints
    local language=$1 caption=$2 out=$work/serial-$1.out
    shift 2
    win_bg "$serial" "$language" >"$out" 2>&1
    local pid=$!
    pids+=("$pid")
    local sdlg
    sdlg=$(window_named "^$caption\$" 120) || {
        kill -KILL "$pid" 2>/dev/null || true
        echo "no serial dialog '$caption'"
        return 0
    }
    focus "$sdlg"
    sleep 0.5
    import -window root "$artifacts/wine-serial-dialog-$language-$dpi.png"
    xdo key --delay 150 "$@"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true # still open: the keys did not end it
    wait "$pid" || true
    tr -d '\r' <"$out" | grep '^result=' || true
}
# Focus starts on the selected rate (19200); Down 38400, Tab to the parity on its checked
# item, Down odd, Enter (no button has the focus): OK.
got=$(serial_dialog 2 'Serial interface settings' Down Tab Down Return)
check "English: arrows pick inside a group, Tab moves to the next, Enter is OK ('$got')" \
    test "$got" = 'result=1 port=COM7 baud=6 parity=1 stop=0'
got=$(serial_dialog 1 'Einstellungen serielle Schnittstelle' Down alt+a)
check "German: Alt+A is Abbruch, which stores nothing ('$got')" test "$got" = 'result=2 port=COM7 baud=5 parity=0 stop=0'
got=$(serial_dialog 3 'Gestione UART' Down Tab Tab Tab Tab Tab Return)
check "Italian: Enter on the focused Annulla cancels ('$got')" test "$got" = 'result=2 port=COM7 baud=5 parity=0 stop=0'

# --- 192 DPI: the window and the dialogs, for the eye.
dpi=192
vexo_loopback_ini "$good_port" >"$ini"
start_tool
click "$wid" 68 84
adc4=$(read_box "$wid" 68 308 -1234)
check "at 192 DPI Get ADCs shows ADC4 ($adc4)" test "$adc4" = -1234
import -window root "$artifacts/wine-main-192.png"
dlg=$(open_settings) || fatal "no UDP settings dialog at 192 DPI"
import -window root "$artifacts/wine-udp-dialog-192.png"
xdo key Return
sleep 0.5
close_tool
got=$(serial_dialog 2 'Serial interface settings' Escape)
check "at 192 DPI Esc cancels the serial dialog ('$got')" test "$got" = 'result=2 port=COM7 baud=5 parity=0 stop=0'

[ "$failures" -eq 0 ] || { echo "--- tool log"; tail -n 40 "$log"; exit 1; }
echo "PASS: screenshots in $artifacts"
