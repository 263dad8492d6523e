#!/usr/bin/env bash
# End to end as a person would: the real vexo-monitor on an X server (Xvfb) under openbox
# against vexo-board. Clicks Start, moves PWM1 with clicks in its track, keeps a screenshot and
# checks that the traces were drawn, that a number typed into a PWM box is sent whole, and that
# closing stored the monitor's keys.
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
wid=$(vexo_window_of "$tool_pid" 60 '^Vexo Monitor$') || fail "no window"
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
# Typed into PWM1's box key by key, 250 is sent whole on Enter and none of its digits on the
# way; a number left with Tab goes the same way, and Up sends its step.
frames() { sed -n 's/.*\(set PWM [0-9]* [0-9]*\).*/\1/p' "$work/board.log"; }
frames_end() { # waits up to 5 s for COUNT set-PWM lines, the last being LAST
    for _ in $(seq 50); do
        [ "$(frames | wc -l)" = "$1" ] && [ "$(frames | tail -n1)" = "$2" ] && return 0
        sleep 0.1
    done
    fail "wanted $1 set-PWM lines, the last '$2': $(frames | tail -n3 | tr '\n' ';')"
}
sent=$(frames | wc -l)
pwm2=$(frames | tail -n1 | cut -d' ' -f4)
xdotool mousemove --window "$wid" $((WIDTH - 45)) $((HEIGHT - 84)) click 1 # PWM1's box, right of its slider
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 120 250
sleep 0.5
[ "$(frames | wc -l)" = "$sent" ] || fail "typing sent frames before Enter: $(frames | tail -n3 | tr '\n' ';')"
import -window "$wid" "$artifacts/e2e-monitor-pwm-typed.png"
xdotool key Return
frames_end $((sent + 1)) "set PWM 250 $pwm2"
xdotool key ctrl+a
xdotool type --delay 120 77
sleep 0.5
xdotool key Tab # on to PWM2's slider: the box loses the focus
frames_end $((sent + 2)) "set PWM 77 $pwm2"
xdotool key shift+Tab Up
frames_end $((sent + 3)) "set PWM 78 $pwm2"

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
echo "PASS: $(reads) reads, $changed plot pixels changed, typed PWM sent whole, $wm; screenshot $artifacts/e2e-monitor.png"
