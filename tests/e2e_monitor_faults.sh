#!/usr/bin/env bash
# The real vexo-monitor under openbox on Xvfb while its board goes away and comes back, as on a
# bench: not there at Start, answering past the time-out, stopped and restarted, dropping every
# third request. Checks on the pixels of a screenshot of "all" that no trace crosses a stretch
# of failed reads, that those are marked along the time axis, and that "all" starts at Start;
# and in the boards' logs that PWM values asked while the board was away reach the board that
# comes back. Where each control is comes from the form's description (MONITOR_LAYOUT,
# tests/monitor_layout.cpp).
#   e2e_monitor_faults.sh VEXO_MONITOR VEXO_BOARD ARTIFACT_DIR MONITOR_LAYOUT
set -euo pipefail
monitor=$1 board=$2 artifacts=${VEXO_ARTIFACTS:-$3} layout_tool=$4
. "$(dirname "$0")/../scripts/lib.sh"
. "$(dirname "$0")/monitor_layout.sh"
vexo_x_test_begin openbox xdotool import convert
mkdir -p "$artifacts"
fail() {
    echo "FAIL: $*"
    for log in "$work"/board*.log; do echo "--- $log"; tail -n 8 "$log"; done
    echo "--- tool log"; tail -n 30 "$work/tool.log"
    exit 1
}

export QT_QPA_PLATFORM=xcb
vexo_start_openbox "$work/openbox.log" || fail "openbox did not take the display"

# A free port first, then no board on it: the monitor starts against nothing.
vexo_start_board "$board" "$work/board0.log" || fail "the simulator did not start"
port=$board_port
kill "$board_pid"
wait "$board_pid" 2>/dev/null || true
phase=0
# Ends the board that runs (if any) and starts the next on the same port, with ARGS.
next_board() {
    if [ "$phase" -gt 0 ]; then
        kill "$board_pid"
        wait "$board_pid" 2>/dev/null || true
    fi
    phase=$((phase + 1))
    vexo_board_start "$board" "$work/board$phase.log" 's/^vexo-board: listening on udp .*$/up/p' \
        --udp "127.0.0.1:$port" "$@" || fail "board $phase did not start"
}
requests() { grep -ac 'get ADCs' "$work/board$phase.log" || true; }
wait_requests() { # up to 10 s for N requests to the board of this phase
    for _ in $(seq 100); do [ "$(requests)" -ge "$1" ] && return 0; sleep 0.1; done
    fail "board $phase saw $(requests) requests, not $1"
}
wait_frame() { # up to 10 s for the set-PWM frame FRAME in the log of the board of this phase
    for _ in $(seq 100); do grep -aq "$1\$" "$work/board$phase.log" && return 0; sleep 0.1; done
    fail "board $phase never got '$1': $(grep -a 'set PWM' "$work/board$phase.log" | tr '\n' ';')"
}

export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
# "All" shown; reads every 100 ms, each failed one waits out the 200 ms time-out.
{ vexo_loopback_ini "$port"; printf 'MONITOR_WINDOW=0\r\n'; } >"$XDG_CONFIG_HOME/vexo-test.ini"
"$monitor" --start >"$work/tool.log" 2>&1 &
tool_pid=$!
pids+=("$tool_pid")
wid=$(vexo_window_of "$tool_pid" 60 '^Vexo Monitor$') || fail "no window"
sleep 1 # the size the window manager gives it
monitor_measure "$layout_tool" || fail "no layout" # WIDTH, HEIGHT of the client area
type_pwm() { # OUTPUT (1 or 2) VALUE: typed into that PWM box and ended with Enter
    click_on "PWMBox$1" -8 || fail "no PWM box $1" # in its text, left of its arrows
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 50 "$2"
    xdotool key Return
}
sleep 3 # no board: every read times out

next_board # there: good reads
wait_requests 20
! grep -aq 'set PWM' "$work/board$phase.log" || fail "PWM values sent that nobody asked for"
type_pwm 1 321
wait_frame "set PWM 321 0"
sleep 1

next_board --delay 300 # answers past the time-out, within the window that drops late replies
wait_requests 5
type_pwm 2 654 # asked while no reply comes in time
sleep 2
import -window "$wid" "$artifacts/e2e-monitor-pwm-not-taken.png"

next_board # back, knowing nothing of what the one before was told
wait_frame "set PWM 321 654"
wait_requests 30
import -window "$wid" "$artifacts/e2e-monitor-pwm-taken.png"

next_board --drop-every 3
wait_requests 30
next_board
wait_requests 30
click_on StopButton || fail "no Stop button"
sleep 0.5
import -window "$wid" "$artifacts/e2e-monitor-gaps.png"

# The plot's part of the window, as e2e_monitor.sh takes it; the legend above the traces is
# left out by rows, below.
plot_area=$(crop Plot)
convert "$artifacts/e2e-monitor-gaps.png" -crop "$plot_area" +repage -depth 8 txt:- >"$work/pixels.txt"
# Columns with the timeout mark (215,40,40) are the failed reads; the band's light shade of it
# gives the plot's top. In every run of marked columns (less two on each side of a wide one, where
# a trace ends or begins), and left of the first run, no pixel of a trace colour.
verdict=$(awk '
    NR > 1 {
        split($1, P, /[,:]/); x = P[1] + 0; y = P[2] + 0
        c = $0; sub(/.*#/, "", c); c = substr(c, 1, 6)
        if (c == "D72828") { tick[x] = 1; if (y > bottom) bottom = y }
        else if (c == "F7D4D4") { if (top == "" || y < top) top = y }
        else if (c == "1F77B4" || c == "E67800" || c == "1E963C" || c == "963CBE") { n++; tx[n] = x; ty[n] = y }
    }
    END {
        if (top == "") { print "no band of failed reads"; exit 1 }
        runs = 0; wide = 0
        for (x = 0; x <= 4096; ++x) {
            if (tick[x] && !tick[x - 1]) { runs++; a[runs] = x }
            if (tick[x] && !tick[x + 1]) { b[runs] = x; if (x - a[runs] + 1 >= 8) wide++ }
        }
        if (wide < 2 || runs < 4) { print "marks: " runs " runs, " wide " wide; want the 2 outages and the drops"; exit 1 }
        inside = 0; before = 0; after = 0
        for (i = 1; i <= n; ++i) {
            if (ty[i] < top || ty[i] > bottom) continue
            if (tx[i] < b[1]) before++
            if (tx[i] > b[runs]) after++
            for (r = 1; r <= runs; ++r) {
                m = (b[r] - a[r] + 1 >= 8) ? 2 : 0
                if (tx[i] >= a[r] + m && tx[i] <= b[r] - m) { inside++; where = a[r] "-" b[r] }
            }
        }
        if (inside) { print inside " trace pixels across failed reads, columns " where; exit 1 }
        if (before) { print before " trace pixels left of the first outage: all does not start at Start"; exit 1 }
        if (!after) { print "no trace after the last failed read"; exit 1 }
        print runs " marked runs (" wide " wide), the first from column " a[1] ", none crossed"
    }' "$work/pixels.txt") || fail "$verdict"

kill -TERM "$tool_pid"
for _ in $(seq 100); do kill -0 "$tool_pid" 2>/dev/null || break; sleep 0.05; done
! kill -0 "$tool_pid" 2>/dev/null || fail "still running 5 s after SIGTERM"
echo "PASS: $verdict; PWM asked while away sent to the board that came back; screenshots in $artifacts"
