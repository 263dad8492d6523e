#!/usr/bin/env bash
# End to end as a person would: the real vexo-test on an X server (Xvfb) against vexo-board.
# Clicks "Get ADCs" and moves a slider through the X server, checks what the simulator got and
# what the window shows (read back through the clipboard), and keeps a screenshot.
# Under openbox it then meets the settings dialogs as a user does: pastes with line breaks,
# Enter on a focused "Cancel", minimising a dialog, and a termination signal while one is open.
#   e2e_xvfb.sh VEXO_TEST VEXO_BOARD ARTIFACT_DIR [TEST_DCOMPORT]
set -euo pipefail
tool=$1 board=$2 artifacts=${VEXO_ARTIFACTS:-$3} serial_dialog_test=${4:-}
. "$(dirname "$0")/../scripts/lib.sh"
vexo_x_test_begin xdotool xclip import
mkdir -p "$artifacts"
tool_pid=""
# What the test's programs are doing: for a failure that may be a hang.
diagnose() {
    echo "--- processes"
    ps -o pid,ppid,stat,wchan:20,etime,args --ppid "$$" 2>/dev/null || true
    echo "--- windows"
    timeout 10 xwininfo -root -tree 2>&1 | grep -v '(has no name)' | head -n 60 || true
    if [ -n "$tool_pid" ] && kill -0 "$tool_pid" 2>/dev/null; then
        echo "--- threads of the tool ($tool_pid)"
        timeout 60 gdb -p "$tool_pid" -batch -ex 'thread apply all bt' 2>&1 | grep -a '^#\|^Thread' | head -n 150 || true
    fi
}
fail() {
    echo "FAIL: $*"
    diagnose
    echo "--- board log"
    cat "$work/board.log"
    echo "--- tool log"
    tail -n 30 "$work/tool.log"
    exit 1
}
# Every wait below is bounded; this bounds them all, below the test's own timeout, so that a
# hang still says where it was. The script's children are stopped so that its trap can run.
watchdog() {
    local s
    sleep 240 >/dev/null 2>&1 &
    s=$!
    trap 'kill "$s" 2>/dev/null; exit 0' TERM
    wait "$s"
    echo "FAIL: still running after 240 s, at: $(cat "$work/step" 2>/dev/null)"
    diagnose
    echo "--- tool log"
    tail -n 30 "$work/tool.log"
    kill -TERM "$$"
    local c
    for c in $(pgrep -P "$$"); do
        [ "$c" = "$BASHPID" ] || kill -TERM "$c" 2>/dev/null || true
    done
}
step() { echo "$*" >"$work/step"; }
watchdog &
pids+=("$!")
# Waits up to 5 s for process $1 to end after a termination request $2; fails when it runs on.
ended() {
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    tool_pid=$1
    fail "still running 5 s after $2"
}

export QT_QPA_PLATFORM=xcb

step "starting the board and the tool"
vexo_start_board "$board" "$work/board.log" --adc4 777 || fail "the simulator did not start"
port=$board_port

export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
vexo_loopback_ini "$port" >"$XDG_CONFIG_HOME/vexo-test.ini"
"$tool" >"$work/tool.log" 2>&1 &
tool_pid=$!
pids+=("$tool_pid")
wid=$(vexo_window_of "$tool_pid" 60 '^MainForm') || fail "no window"
sleep 0.5

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }
# Waits up to 10 s (a loaded machine runs the sanitized tool slowly) until the board has
# logged $1 at least ${2:-1} times.
board_got() {
    for _ in $(seq 100); do
        [ "$(grep -ac "$1" "$work/board.log")" -ge "${2:-1}" ] && return 0
        sleep 0.1
    done
    return 1
}
# The text of the edit box at client x y, read as a person would copy it: click, select all,
# copy, paste. Tries again until it reads $3, for a while.
read_box() {
    local text=""
    for _ in $(seq 10); do
        click "$1" "$2"
        xdotool key --window "$wid" ctrl+a ctrl+c
        sleep 0.2
        text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
        [ "$text" = "$3" ] && break
    done
    echo "$text"
}

step "Get ADCs and a slider"
click 60 84 # "Get ADCs"
board_got 'rx 0A' || fail "the simulator got no get-ADCs command"
adc4=$(read_box 60 308 777)
[ "$adc4" = "777" ] || fail "ADC4 shows '$adc4', not 777"

click 600 150 # in PWM1's track, right of the thumb: one page up
board_got 'set PWM' || fail "the simulator got no set-PWM command"
pwm=$(grep -a 'set PWM' "$work/board.log" | tail -n1 | sed 's/.*set PWM \([0-9]*\) \([0-9]*\)$/\1 \2/')
[ -n "$pwm" ] || fail "the simulator got no set-PWM command"
read -r pwm1 pwm2 <<<"$pwm"
if [ "$pwm1" = 500 ] || [ "$pwm2" != 500 ]; then
    fail "PWM frame $pwm: PWM1 should have moved, PWM2 stayed at 500"
fi

click 60 84
board_got 'rx 0A' 2 || fail "the simulator got no second get-ADCs command"
adc1=$(read_box 60 140 "$pwm1")
[ "$adc1" = "$pwm1" ] || fail "ADC1 shows '$adc1', the simulator has PWM1 $pwm1"

timeout 30 import -window root "$artifacts/e2e-main-window.png"
step "SIGTERM to the first window"
kill -TERM "$tool_pid"
ended "$tool_pid" SIGTERM
grep -q 'MAINFORMSTATE=0' "$XDG_CONFIG_HOME/vexo-test.ini" || fail "closing did not store the placement"
placement() { grep -a '^MAINFORM' "$XDG_CONFIG_HOME/vexo-test.ini" | tr -d '\r' | sort | tr '\n' ' '; }
run_once() { # starts the tool, waits for its window, closes it the ordinary way
    step "a window started and closed under openbox"
    "$tool" >>"$work/tool.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    tool_pid=$pid
    vexo_window_of "$pid" 60 '^MainForm' >/dev/null || fail "no window"
    sleep 1
    [ -z "${1:-}" ] || timeout 30 import -window root "$1"
    kill -TERM $pid
    ended $pid SIGTERM
}

# Under a window manager the frame around the window is known only after it is shown; the
# stored outer bounds must come back as they were, run after run, and a maximised window
# must keep the bounds stored before it.
wm="without a window manager"
if command -v openbox >/dev/null; then
    step "openbox"
    vexo_start_openbox "$work/openbox.log" || fail "openbox did not take the display"
    before=$(placement)
    run_once "$artifacts/e2e-window-manager.png"
    run_once
    [ "$(placement)" = "$before" ] || fail "placement moved under a window manager: '$before' became '$(placement)'"
    sed -i 's/^MAINFORMSTATE=0/MAINFORMSTATE=2/' "$XDG_CONFIG_HOME/vexo-test.ini"
    run_once
    grep -aq 'MAINFORMSTATE=2' "$XDG_CONFIG_HOME/vexo-test.ini" || fail "maximised state not stored"
    without_state() { sed 's/MAINFORMSTATE=[0-9]*//'; }
    [ "$(placement | without_state)" = "$(without_state <<<"$before")" ] ||
        fail "a maximised close changed the stored bounds"
    wm="stable under openbox: $before"
fi
# The settings dialogs under a window manager.
dialogs="not tried without openbox"
if command -v openbox >/dev/null; then
    step "a second openbox"
    vexo_start_openbox "$work/openbox-dialogs.log" --replace || fail "a new openbox did not take the display"
    ini=$XDG_CONFIG_HOME/vexo-test.ini
    sed -i 's/^MAINFORMSTATE=[0-9]*/MAINFORMSTATE=0/' "$ini"
    "$tool" >>"$work/tool.log" 2>&1 &
    tool_pid=$!
    pids+=("$tool_pid")
    wid=$(vexo_window_of "$tool_pid" 60 '^MainForm') || fail "no window"
    sleep 1
    # Opens "Settings" and waits for the dialog; prints its window id.
    open_settings() {
        timeout 10 xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
        xdotool mousemove --window "$wid" 60 28 click 1
        vexo_window_of "$tool_pid" 60 '^UDP settings'
    }
    map_state() { timeout 10 xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
    # Puts $1 on the clipboard (as a copy from a terminal or an editor would), selects all of
    # the focused box and pastes with Ctrl+V, then presses Enter.
    paste_and_enter() {
        # xclip stays to serve the clipboard: not on the test's output, which would stay open.
        printf '%b' "$1" | timeout 5 xclip -selection clipboard >/dev/null 2>&1
        sleep 0.3
        xdotool key ctrl+a ctrl+v
        sleep 0.3
        xdotool key Return
    }

    step "the UDP settings dialog"
    dlg=$(open_settings) || fail "no UDP settings dialog"
    title=$(xdotool getwindowname "$dlg")
    [ "$title" = "UDP settings" ] || fail "dialog caption is '$title', not 'UDP settings'"
    transient=$(timeout 10 xprop -id "$dlg" WM_TRANSIENT_FOR | sed -n 's/.*# //p')
    [ "$((transient))" = "$((wid))" ] || fail "dialog is transient for $transient, not the main window $wid"
    # Its outer frame is centred on the 1280 x 900 screen (within the few pixels by which its
    # frame differs from its window's, which stood in for it).
    read -r fl fr ft fb < <(timeout 10 xprop -id "$dlg" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    read -r cx cy cw ch < <(timeout 10 xwininfo -id "$dlg" | awk '/Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF } /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
        END { print x, y, w, h }')
    dx=$(((cx - fl) * 2 + fl + cw + fr - 1280)) dy=$(((cy - ft) * 2 + ft + ch + fb - 900))
    if [ "${dx#-}" -gt 8 ] || [ "${dy#-}" -gt 8 ]; then
        fail "dialog frame not centred on the screen: frame at $((cx - fl)),$((cy - ft)) of $((fl + cw + fr))x$((ft + ch + fb))"
    fi
    timeout 30 import -window root "$artifacts/e2e-udp-dialog.png"
    # Minimised, the dialog takes its window with it, and both come back together.
    step "minimising the dialog"
    timeout 10 xdotool windowminimize --sync "$dlg" || true
    sleep 0.5
    [ "$(map_state "$wid")" = IsUnMapped ] || fail "dialog minimised alone, its blocked window left on screen"
    timeout 10 xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowmap "$wid"
    sleep 0.5
    [ "$(map_state "$dlg")" = IsViewable ] || fail "the dialog did not come back with its window"

    # A paste that would put a section and a key of its own into the settings file.
    step "pastes into the dialog"
    timeout 10 xdotool windowactivate --sync "$dlg" >/dev/null 2>&1 || true
    paste_and_enter '127.0.0.1\r\n[JUNK]\r\nZZINJECT=1\n'
    for _ in $(seq 50); do grep -aq 'JUNK' "$ini" && break; sleep 0.1; done
    grep -aq $'^COMPORT1_IPADDRESS=127.0.0.1\\[JUNK\\]ZZINJECT=1\r$' "$ini" || fail "pasted address not stored on one line: $(grep -a IPADDRESS "$ini")"
    ! grep -aq '^\[JUNK\]' "$ini" || fail "a pasted line break made a section"
    ! grep -aq '^ZZINJECT' "$ini" || fail "a pasted line break made a key"
    [ "$(grep -ac $'[^\r]$' "$ini")" = 0 ] || fail "a line of the settings file lacks its CR"

    # A trailing newline copied from a terminal: the address works again.
    dlg=$(open_settings) || fail "no UDP settings dialog the second time"
    paste_and_enter '127.0.0.1\n'
    for _ in $(seq 50); do grep -aq $'^COMPORT1_IPADDRESS=127.0.0.1\r$' "$ini" && break; sleep 0.1; done
    grep -aq $'^COMPORT1_IPADDRESS=127.0.0.1\r$' "$ini" || fail "terminal paste stored as $(grep -a IPADDRESS "$ini")"
    gets=$(grep -ac 'rx 0A' "$work/board.log")
    click 60 84 # "Get ADCs"
    board_got 'rx 0A' $((gets + 1)) || fail "no get-ADCs command after the pasted address"

    # A termination signal while a dialog is open ends the tool, with the placement stored.
    for sig in TERM INT HUP; do
        step "SIG$sig with a dialog open"
        [ "$sig" = TERM ] || {
            "$tool" >>"$work/tool.log" 2>&1 &
            tool_pid=$!
            pids+=("$tool_pid")
            wid=$(vexo_window_of "$tool_pid" 60 '^MainForm') || fail "no window"
            sleep 1
        }
        open_settings >/dev/null || fail "no UDP settings dialog before SIG$sig"
        sed -i '/^MAINFORM/d' "$ini"
        kill -$sig "$tool_pid"
        ended "$tool_pid" "SIG$sig with a dialog open"
        grep -aq "^MAINFORMSTATE=0" "$ini" || fail "SIG$sig with a dialog open did not store the placement: $(tr -d "\r" <"$ini" | grep -a MAINFORM | tr "\n" " ")"
    done

    # Enter on a focused "Cancel" of the serial dialog (a test program shows it; this tool's
    # port is always in UDP mode): Tab five times from the selected rate, then Enter.
    if [ -n "$serial_dialog_test" ]; then
        step "Enter on the focused Cancel of the serial dialog"
        VEXO_KEYS_FROM_OUTSIDE=1 "$serial_dialog_test" --gtest_filter='*EnterOnTheFocusedCancelTypedOnTheXServer' \
            >"$work/serial-dialog.log" 2>&1 &
        serial_pid=$!
        pids+=("$serial_pid")
        sdlg=$(vexo_window_of "$serial_pid" 60 '^Serial interface settings') ||
            fail "no serial dialog"
        timeout 10 xdotool windowactivate --sync "$sdlg" >/dev/null 2>&1 || true
        sleep 0.5
        timeout 30 import -window root "$artifacts/e2e-serial-dialog.png"
        xdotool key Tab Tab Tab Tab Tab
        sleep 0.3
        xdotool key Return
        for _ in $(seq 300); do kill -0 "$serial_pid" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$serial_pid" 2>/dev/null && {
            cat "$work/serial-dialog.log"
            tool_pid=$serial_pid
            fail "the serial dialog still open 30 s after Enter on the focused Cancel"
        }
        wait "$serial_pid" || { cat "$work/serial-dialog.log"; fail "Enter on the focused Cancel did not cancel"; }
    fi
    dialogs="pastes, minimise, SIGTERM/SIGINT/SIGHUP and Enter on Cancel as a user meets them"
fi
echo "PASS: ADC4 $adc4, PWM $pwm, ADC1 $adc1; placement $wm; dialogs: $dialogs; screenshots in $artifacts"
