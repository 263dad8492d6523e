#!/usr/bin/env bash
# End to end as a person types: the real vexo-monitor on an X server (Xvfb) under openbox
# against vexo-board. Types 250 over the 0 in PWM1's box key by key and checks that the board
# is sent nothing until Enter, then 250 alone; a number ended by Tab goes the same way; an arrow
# sends its step. Keeps a screenshot.
#   e2e_monitor_pwm.sh VEXO_MONITOR VEXO_BOARD ARTIFACT_DIR
set -euo pipefail
monitor=$1 board=$2 artifacts=${VEXO_ARTIFACTS:-$3}
for cmd in Xvfb xdotool import openbox; do
    command -v $cmd >/dev/null || { echo "SKIP: $cmd is missing (scripts/deps.sh installs it)"; exit 77; }
done
. "$(dirname "$0")/../scripts/lib.sh"
mkdir -p "$artifacts"
work=$(mktemp -d)
vexo_work=$work
vexo_cleanup_trap
fail() { echo "FAIL: $*"; echo "--- board log"; tail -n 20 "$work/board.log"; echo "--- tool log"; tail -n 30 "$work/tool.log"; exit 1; }

vexo_start_xvfb "$work" || fail "Xvfb did not start"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

vexo_start_board "$board" "$work/board.log" || fail "the simulator did not start"
export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
vexo_loopback_ini "$board_port" >"$XDG_CONFIG_HOME/vexo-test.ini"
"$monitor" >"$work/tool.log" 2>&1 &
pids+=($!)
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vexo Monitor$' | tail -n1) || fail "no window"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")" # WIDTH, HEIGHT of the client area

frames() { sed -n 's/.*\(set PWM [0-9]* [0-9]*\).*/\1/p' "$work/board.log"; }
# Waits up to 5 s for the set-PWM lines to be exactly WANT (one a line).
frames_are() {
    for _ in $(seq 50); do [ "$(frames)" = "$1" ] && return 0; sleep 0.1; done
    return 1
}

# PWM1's box: right of its slider, in the first row of the outputs.
xdotool mousemove --window "$wid" $((WIDTH - 45)) $((HEIGHT - 84)) click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 120 250
sleep 0.5
[ -z "$(frames)" ] || fail "typing sent frames before Enter: $(frames | tr '\n' ';')"
import -window "$wid" "$artifacts/e2e-monitor-pwm-typed.png"
xdotool key Return
frames_are "set PWM 250 0" || fail "Enter did not send 250 alone: $(frames | tr '\n' ';')"

xdotool key ctrl+a
xdotool type --delay 120 77
sleep 0.5
xdotool key Tab # on to PWM2's slider: the box loses the focus
frames_are $'set PWM 250 0\nset PWM 77 0' || fail "leaving the box did not send 77 alone: $(frames | tr '\n' ';')"

xdotool key shift+Tab Up
frames_are $'set PWM 250 0\nset PWM 77 0\nset PWM 78 0' || fail "Up did not send 78: $(frames | tr '\n' ';')"
import -window "$wid" "$artifacts/e2e-monitor-pwm.png"
echo "PASS: typed numbers sent whole on Enter and on leaving the box, an arrow's step sent; screenshot $artifacts/e2e-monitor-pwm.png"
