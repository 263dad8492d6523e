#!/usr/bin/env bash
# End to end as a person would: the real vexo-monitor on an X server (Xvfb) under openbox
# against vexo-board. Clicks Start, moves PWM1 with clicks in its track, keeps a screenshot and
# checks that the traces were drawn, that the window keeps its layout at the size it is laid out
# for and at its smallest, that a number typed into a PWM box is sent whole, and that closing
# stored the monitor's keys. Where each control is comes from the form's description
# (MONITOR_LAYOUT, tests/monitor_layout.cpp).
#   e2e_monitor.sh VEXO_MONITOR VEXO_BOARD ARTIFACT_DIR MONITOR_LAYOUT
set -euo pipefail
monitor=$1 board=$2 artifacts=${VEXO_ARTIFACTS:-$3} layout_tool=$4
. "$(dirname "$0")/../scripts/lib.sh"
. "$(dirname "$0")/monitor_layout.sh"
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
# The window's client area (WIDTH, HEIGHT), and where its controls are in it.
measure() { monitor_measure "$layout_tool" || fail "no layout"; }
# A click in a slider's track near its right end, right of its thumb: a page up.
click_track() {
    local l t w h
    read -r l t w h < <(control "$1") || fail "no control $1"
    xdotool mousemove --window "$wid" $((l + w - 20)) $((t + h / 2)) click 1
}
measure
plot_area=$(crop Plot)
import -window "$wid" -crop "$plot_area" +repage "$work/before.png"

reads() { grep -ac 'get ADCs ->' "$work/board.log" || true; }
click_on StartButton || fail "no Start button"
for _ in $(seq 100); do [ "$(reads)" -ge 10 ] && break; sleep 0.1; done
[ "$(reads)" -ge 10 ] || fail "Start gave no reads"
# PWM1 and PWM2 one page up per click in their tracks, right of the thumbs, the plot drawing
# meanwhile.
for i in $(seq 8); do
    click_track PWMSlider1
    [ $((i % 2)) = 0 ] && click_track PWMSlider2
    sleep 0.6
done
grep -aq 'set PWM' "$work/board.log" || fail "clicks in PWM1's track sent no set-PWM command"
sleep 1
import -window "$wid" -crop "$plot_area" +repage "$work/after.png"
import -window root "$artifacts/e2e-monitor.png"
# Resized by the window manager while it polls, the window keeps up and keeps polling.
xdotool windowsize --sync "$wid" 900 640 || true
sleep 0.5
measure
[ "$WIDTH" = 900 ] || fail "the window did not take the new size: ${WIDTH}x$HEIGHT"
before=$(reads)
sleep 1
[ "$(reads)" -gt "$before" ] || fail "no reads after the resize"
import -window root "$artifacts/e2e-monitor-resized.png"
# At the size the window is laid out for, and at the smallest the window manager lets it take,
# which is the smallest of the form's description: for people to look at.
sized() { # WIDTH HEIGHT: asks for that client size, waits until the window has kept still
    local last="" now
    xdotool windowsize "$wid" "$1" "$2"
    for _ in $(seq 50); do
        sleep 0.2
        now=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
        [ "$now" = "$last" ] && break
        last=$now
    done
    measure
}
sized 1024 640
[ "${WIDTH}x$HEIGHT" = 1024x640 ] || fail "the window did not take 1024x640: ${WIDTH}x$HEIGHT"
import -window "$wid" "$artifacts/e2e-monitor-1024x640.png"
sized 200 150
[ "$WIDTH $HEIGHT" = "$(smallest)" ] || fail "the smallest window is ${WIDTH}x$HEIGHT, not the description's $(smallest)"
import -window "$wid" "$artifacts/e2e-monitor-smallest.png"
sized 900 640
click_on StopButton || fail "no Stop button"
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
click_on PWMBox1 -8 || fail "no PWM1 box" # in its text, left of its arrows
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
