#!/usr/bin/env bash
# End to end as a person would: the real vexo-monitor on an X server (Xvfb) under openbox
# against vexo-board. Clicks Start, moves PWM1 with clicks in its track, keeps a screenshot and
# checks that the traces were drawn and that closing stored the monitor's keys.
#   e2e_monitor.sh VEXO_MONITOR VEXO_BOARD ARTIFACT_DIR
set -euo pipefail
monitor=$1 board=$2 artifacts=${VEXO_ARTIFACTS:-$3}
. "$(dirname "$0")/../scripts/lib.sh"
vexo_x_test_begin xdotool import compare
mkdir -p "$artifacts"
fail() { echo "FAIL: $*"; echo "--- board log"; tail -n 20 "$work/board.log"; echo "--- tool log"; tail -n 30 "$work/tool.log"; exit 1; }

export QT_QPA_PLATFORM=xcb
wm="without a window manager"
if command -v openbox >/dev/null; then
    vexo_start_openbox "$work/openbox.log" || fail "openbox did not take the display"
    wm="under openbox"
fi

vexo_start_board "$board" "$work/board.log" --adc4 777 || fail "the simulator did not start"
export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
ini=$XDG_CONFIG_HOME/vexo-test.ini
# Ten seconds shown, so that the few seconds of this run fill the plot.
{ vexo_loopback_ini "$board_port"; printf 'MONITOR_WINDOW=10\r\n'; } >"$ini"
"$monitor" >"$work/tool.log" 2>&1 &
tool_pid=$!
pids+=("$tool_pid")
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vexo Monitor$' | tail -n1) || fail "no window"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")" # WIDTH, HEIGHT of the client area
# The plot's part of the window: below the buttons, left of the figures, above the outputs.
plot_area=$((WIDTH - 400))x$((HEIGHT - 220))+20+50
import -window "$wid" -crop "$plot_area" +repage "$work/before.png"

reads() { grep -ac 'get ADCs ->' "$work/board.log" || true; }
xdotool mousemove --window "$wid" 30 20 click 1 # "Start", first in the top row
for _ in $(seq 100); do [ "$(reads)" -ge 10 ] && break; sleep 0.1; done
[ "$(reads)" -ge 10 ] || fail "Start gave no reads"
# PWM1 and PWM2 one page up per click in their tracks, right of the thumbs, the plot drawing
# meanwhile.
for i in $(seq 8); do
    xdotool mousemove --window "$wid" $((WIDTH - 120)) $((HEIGHT - 84)) click 1
    [ $((i % 2)) = 0 ] && xdotool mousemove --window "$wid" $((WIDTH - 120)) $((HEIGHT - 55)) click 1
    sleep 0.6
done
grep -aq 'set PWM' "$work/board.log" || fail "clicks in PWM1's track sent no set-PWM command"
sleep 1
import -window "$wid" -crop "$plot_area" +repage "$work/after.png"
import -window root "$artifacts/e2e-monitor.png"
# Resized by the window manager while it polls, the window keeps up and keeps polling.
xdotool windowsize --sync "$wid" 900 640 || true
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 900 ] || fail "the window did not take the new size: ${WIDTH}x$HEIGHT"
before=$(reads)
sleep 1
[ "$(reads)" -gt "$before" ] || fail "no reads after the resize"
import -window root "$artifacts/e2e-monitor-resized.png"
xdotool mousemove --window "$wid" 100 20 click 1 # "Stop", beside Start
sleep 0.5
stopped=$(reads)
sleep 1
[ "$(reads)" = "$stopped" ] || fail "reads went on after Stop: $stopped, then $(reads)"
changed=$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1 || true)
changed=${changed%% *}
[ "${changed%.*}" -gt 1000 ] || fail "the plot looks the same after $(reads) reads ($changed pixels changed)"

kill -TERM "$tool_pid"
for _ in $(seq 100); do kill -0 "$tool_pid" 2>/dev/null || break; sleep 0.05; done
! kill -0 "$tool_pid" 2>/dev/null || fail "still running 5 s after SIGTERM"
grep -aq $'^MONITORFORMSTATE=0\r$' "$ini" || fail "closing did not store the placement: $(tr -d '\r' <"$ini")"
grep -aq $'^MONITOR_INTERVAL=100\r$' "$ini" || fail "closing did not store the interval"
grep -aq $'^MONITOR_WINDOW=10\r$' "$ini" || fail "closing did not keep the time window"
grep -aq "^COMPORT1_UDPPORT=$board_port"$'\r$' "$ini" || fail "the port's keys changed"
grep -aq $'^MONITORFORMWIDTH=' "$ini" || fail "no width stored"
[ ! -e "$XDG_CONFIG_HOME/vexo-monitor.ini" ] || fail "a settings file of the monitor's own appeared"
echo "PASS: $(reads) reads, $changed plot pixels changed, $wm; screenshot $artifacts/e2e-monitor.png"
