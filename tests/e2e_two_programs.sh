#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Two programs on one settings file, as a log-out meets them: the real vexo-test and
# vexo-monitor on an X server (Xvfb) under openbox, both moved, then sent SIGTERM at the same
# moment, as the session does. Each stores its own keys on the way out; neither may lose the
# other's. Several rounds, each from a file that holds only the link.
#   e2e_two_programs.sh VEXO_TEST VEXO_MONITOR VEXO_BOARD
set -euo pipefail
tool=$1 monitor=$2 board=$3
rounds=${VEXO_ROUNDS:-6}
# shellcheck source=../scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"
vexo_x_test_begin openbox xdotool
fail() { echo "FAIL: $*"; echo "--- settings"; tr -d '\r' <"$ini" || true; echo "--- logs"; tail -n 20 "$work"/*.log; exit 1; }

vexo_start_xvfb "$work" || fail "Xvfb did not start"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
vexo_start_openbox "$work/openbox.log" || fail "openbox did not take the display"
vexo_start_board "$board" "$work/board.log" || fail "the simulator did not start"
export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
ini=$XDG_CONFIG_HOME/vexo-test.ini

# The keys each program stores when it closes; a fresh file holds none of them.
tool_keys=(MAINFORMLEFT MAINFORMTOP MAINFORMWIDTH MAINFORMHEIGHT MAINFORMSTATE)
monitor_keys=(MONITORFORMLEFT MONITORFORMTOP MONITORFORMWIDTH MONITORFORMHEIGHT MONITORFORMSTATE MONITOR_INTERVAL)

lost=0
for round in $(seq "$rounds"); do
    vexo_loopback_ini "$board_port" >"$ini"
    "$tool" >"$work/tool.log" 2>&1 &
    tool_pid=$!
    "$monitor" >"$work/monitor.log" 2>&1 &
    monitor_pid=$!
    pids+=("$tool_pid" "$monitor_pid")
    tool_wid=$(vexo_window_of "$tool_pid" 60 '^MainForm') || fail "round $round: no window of vexo-test"
    monitor_wid=$(vexo_window_of "$monitor_pid" 60 '^Vexo Monitor$') || fail "round $round: no window of vexo-monitor"
    xdotool windowmove --sync "$tool_wid" $((100 + round * 10)) 120
    xdotool windowmove --sync "$monitor_wid" 400 $((200 + round * 10))
    # Both at once, as the session's end sends it.
    kill -TERM "$tool_pid" "$monitor_pid"
    for p in "$tool_pid" "$monitor_pid"; do
        for _ in $(seq 200); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
        ! kill -0 "$p" 2>/dev/null || fail "round $round: still running 10 s after SIGTERM"
        wait "$p" || fail "round $round: a program ended with status $?"
    done
    missing=()
    for k in "${tool_keys[@]}" "${monitor_keys[@]}"; do
        grep -aq "^$k=" "$ini" || missing+=("$k")
    done
    grep -aq "^COMPORT1_UDPPORT=$board_port"$'\r$' "$ini" || missing+=(COMPORT1_UDPPORT)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "round $round: lost ${missing[*]}"
        lost=$((lost + ${#missing[@]}))
    fi
done
[ "$lost" = 0 ] || fail "$lost keys lost in $rounds rounds"
echo "PASS: $rounds rounds of both programs ended by SIGTERM at once, 0 keys lost"
