#!/usr/bin/env bash
# The plot's tools as a bench user drives them, with the real vexo-monitor under openbox on Xvfb
# against vexo-board, by the pointer, the wheel and keys: the cursor and two markers (their
# readout, copied with Ctrl+C, against the replies the board sent), the value axis zoomed with
# Ctrl and the wheel and given back by a double click on it, a span of time zoomed by a drag
# with Shift, limit lines with the reads outside them marked, and a recording opened with
# Ctrl+O. Each is checked on the pixels of a screenshot, which stay in ARTIFACT_DIR. Where each
# button is comes from the form's description (MONITOR_LAYOUT, tests/monitor_layout.cpp).
#   e2e_monitor_tools.sh VEXO_MONITOR VEXO_BOARD ARTIFACT_DIR MONITOR_LAYOUT
set -euo pipefail
monitor=$1 board=$2 artifacts=${VEXO_ARTIFACTS:-$3} layout_tool=$4
. "$(dirname "$0")/../scripts/lib.sh"
. "$(dirname "$0")/monitor_layout.sh"
vexo_x_test_begin xdotool import convert compare xclip openbox
mkdir -p "$artifacts"
fail() {
    echo "FAIL: $*"
    for f in "$work"/*.png; do [ -e "$f" ] && cp "$f" "$artifacts/e2e-tools-failed-${f##*/}"; done
    echo "--- tool log"; tail -n 30 "$work/tool.log"; exit 1; }

export QT_QPA_PLATFORM=xcb TZ=UTC
vexo_start_openbox "$work/openbox.log" || fail "openbox did not take the display"
vexo_start_board "$board" "$work/board.log" --adc4 777 || fail "the simulator did not start"
export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
ini=$XDG_CONFIG_HOME/vexo-test.ini
{ vexo_loopback_ini "$board_port"; printf 'MONITOR_WINDOW=0\r\nMONITOR_INTERVAL=50\r\n'; } >"$ini"
"$monitor" --start >"$work/tool.log" 2>&1 &
tool_pid=$!
pids+=("$tool_pid")
wid=$(vexo_window_of "$tool_pid" 60 '^Vexo Monitor$') || fail "no window"
sleep 1 # the size the window manager gives it
monitor_measure "$layout_tool" || fail "no layout" # WIDTH, HEIGHT
stop() { click_on StopButton || fail "no Stop button"; }
replies() { grep -ac 'get ADCs ->' "$work/board.log" || true; }
for _ in $(seq 200); do [ "$(replies)" -ge 60 ] && break; sleep 0.1; done
[ "$(replies)" -ge 60 ] || fail "no reads: $(replies)"
stop # the traces hold still
for _ in $(seq 100); do
    n=$(replies)
    sleep 0.3
    [ "$(replies)" = "$n" ] && break
done
eval "$(xdotool getwindowgeometry --shell "$wid")" # WIDTH, HEIGHT

shot() { import -window "$wid" "$1"; }
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = 0 ]; }
# A screenshot once the window has drawn what it was asked to: when it differs from PREV (when
# given) and two taken in a row are the same. Up to 20 s, for a sanitized build on a loaded
# machine.
settled() { # OUT [PREV]
    local until=$((SECONDS + 20))
    shot "$1"
    while [ $SECONDS -lt $until ]; do
        sleep 0.1
        shot "$work/next.png"
        if same "$1" "$work/next.png" && { [ -z "${2:-}" ] || ! same "$1" "$2"; }; then return 0; fi
        mv "$work/next.png" "$1"
    done
    fail "the window did not settle${2:+ into a new picture after $2}"
}
# The readout copied with Ctrl+C: the clipboard is emptied first, so that what is read is what
# this copy put there.
copied() {
    printf 'nothing copied' | xclip -selection clipboard
    xdotool key ctrl+c
    local text until=$((SECONDS + 20))
    while [ $SECONDS -lt $until ]; do
        text=$(xclip -o -selection clipboard 2>/dev/null || true)
        if [ "$text" != "nothing copied" ]; then
            echo "$text"
            return 0
        fi
        sleep 0.1
    done
    fail "Ctrl+C copied nothing"
}
# The colours of a pixel row or column of a screenshot, one "#RRGGBB" a line.
column() { convert "$1" -crop "1x$3+$2+$4" +repage -depth 8 txt:- | sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p'; }
row() { convert "$1" -crop "$3x1+$4+$2" +repage -depth 8 txt:- | sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p'; }
count() { grep -ci "$1" || true; }

# The plot's frame (grey 130): the left and right edges are the columns of it that run down
# most of the window, the top and bottom its first and last pixel there.
xdotool mousemove --window "$wid" 5 $((HEIGHT - 5))
settled "$work/plain.png"
edges=()
while read -r x; do
    [ "$(column "$work/plain.png" "$x" "$HEIGHT" 0 | count '#828282')" -gt 150 ] && edges+=("$x")
done < <(row "$work/plain.png" $((HEIGHT / 2)) "$WIDTH" 0 | grep -n . | grep -i '#828282' | cut -d: -f1 | awk '{print $1 - 1}')
[ "${#edges[@]}" -ge 2 ] || fail "no plot frame found: ${edges[*]:-none}"
left=$((edges[0] + 1)) right=$((edges[${#edges[@]} - 1] - 1))
frame_rows=$(column "$work/plain.png" "${edges[0]}" "$HEIGHT" 0 | grep -n . | grep -i '#828282' | cut -d: -f1)
top=$(($(head -n1 <<<"$frame_rows"))) bottom=$(($(tail -n1 <<<"$frame_rows") - 2))
if ! { [ $((right - left)) -gt 300 ] && [ $((bottom - top)) -gt 150 ]; }; then fail "plot $left..$right x $top..$bottom is too small"; fi
plot_h=$((bottom - top + 1))

# A trace's row at column X: the middle of its colour's pixels there.
trace_row() { column "$1" "$2" "$plot_h" "$top" | grep -n . | { grep -i "$3" || true; } | cut -d: -f1 |
    awk -v t="$top" '{s += $1; n++} END {if (n) printf "%d\n", t + s / n - 1; else print -1}'; }
adc4='#963CBE' adc2='#E67800'

# --- The cursor: a line under the pointer, and its readout.
x1=$((left + (right - left) / 3)) x2=$((left + 2 * (right - left) / 3))
xdotool mousemove --window "$wid" "$x1" $((top + plot_h / 2))
settled "$work/hover.png" "$work/plain.png"
[ "$(column "$work/hover.png" "$x1" "$plot_h" "$top" | count '#5A5A5A')" -gt $((plot_h / 2)) ] ||
    fail "no cursor line at x $x1"
# --- Two markers by clicks, their readout copied with Ctrl+C.
xdotool click 1
xdotool mousemove --window "$wid" "$x2" $((top + plot_h / 2)) click 1
xdotool mousemove --window "$wid" $((x2 + 40)) $((top + plot_h / 2))
readout=$(copied)
settled "$artifacts/e2e-tools-markers.png" "$work/hover.png"
echo "$readout" >"$artifacts/e2e-tools-markers.txt"
# A marker sits on the reading nearest the click, up to a reading's width (2.5 px) away.
near() { # the most pixels of colour C in a column from X - 3 to X + 3
    local x best=0 n
    for x in $(seq $(($2 - 3)) $(($2 + 3))); do
        n=$(column "$1" "$x" "$plot_h" "$top" | count "$3")
        [ "$n" -gt "$best" ] && best=$n
    done
    echo "$best"
}
for x in "$x1" "$x2"; do
    dashed=$(near "$artifacts/e2e-tools-markers.png" "$x" '#1E1E1E')
    [ "$dashed" -gt $((plot_h / 5)) ] || fail "no marker line at x $x ($dashed dark pixels)"
done
# Each marker is a reading the board sent: its four values are one reply's, B's came after A's,
# and the differences are B's less A's.
decode() { # "get ADCs -> 00 00 00 00 11 00 09 03" -> "0 0 17 777"
    local bytes i v out
    sed -n 's/.*get ADCs -> \(.*\)$/\1/p' "$work/board.log" | while read -r -a bytes; do
        out=""
        for i in 0 1 2 3; do
            v=$((16#${bytes[2 * i + 1]}${bytes[2 * i]}))
            [ "$v" -ge 32768 ] && v=$((v - 65536))
            out+="${out:+ }$v"
        done
        echo "$out"
    done
}
values_of() { sed -n "s/^$1 [0-9.]* s ADC1=\(-\?[0-9]*\) ADC2=\(-\?[0-9]*\) ADC3=\(-\?[0-9]*\) ADC4=\(-\?[0-9]*\)$/\1 \2 \3 \4/p" <<<"$readout"; }
a=$(values_of A) b=$(values_of B)
if ! { [ -n "$a" ] && [ -n "$b" ]; }; then fail "no readout of markers A and B: $readout"; fi
decode >"$work/sent"
line_a=$(grep -nx "$a" "$work/sent" | head -n1 | cut -d: -f1)
line_b=$(grep -nx "$b" "$work/sent" | tail -n1 | cut -d: -f1)
if ! { [ -n "$line_a" ] && [ -n "$line_b" ]; }; then fail "marker values the board never sent: A '$a', B '$b'"; fi
[ "$line_b" -gt "$line_a" ] || fail "B ($b, reply $line_b) is not after A ($a, reply $line_a)"
read -r a1 a2 a3 a4 <<<"$a"
read -r b1 b2 b3 b4 <<<"$b"
sign() { if [ "$1" -gt 0 ]; then echo "+$1"; else echo "$1"; fi; }
want="ADC1=$(sign $((b1 - a1))) ADC2=$(sign $((b2 - a2))) ADC3=$(sign $((b3 - a3))) ADC4=$(sign $((b4 - a4)))"
grep -q "^delta [0-9.]* s $want$" <<<"$readout" || fail "differences are not B less A ($want): $readout"
ta=$(sed -n 's/^A \([0-9.]*\) s.*/\1/p' <<<"$readout") tb=$(sed -n 's/^B \([0-9.]*\) s.*/\1/p' <<<"$readout")
dt=$(sed -n 's/^delta \([0-9.]*\) s.*/\1/p' <<<"$readout")
awk -v a="$ta" -v b="$tb" -v d="$dt" 'BEGIN { exit !(b - a - d < 0.0005 && d - (b - a) < 0.0005 && d > 0) }' ||
    fail "delta t $dt is not $tb - $ta"
# Esc clears them.
xdotool key Escape
settled "$work/cleared.png" "$artifacts/e2e-tools-markers.png"
[ "$(near "$work/cleared.png" "$x1" '#1E1E1E')" -lt 5 ] || fail "Esc left marker A"

# --- The value axis: three notches with Ctrl over ADC4's trace narrow it about that value, so
# ADC4 stays where it is and ADC2 (0) goes 1.25^3 times as far from it.
xdotool mousemove --window "$wid" 5 $((HEIGHT - 5))
settled "$work/unzoomed.png" "$work/cleared.png"
xc=$((left + (right - left) / 2))
y4=$(trace_row "$work/unzoomed.png" "$xc" "$adc4") y2=$(trace_row "$work/unzoomed.png" "$xc" "$adc2")
if ! { [ "$y4" -ge 0 ] && [ "$y2" -ge 0 ]; }; then fail "ADC4 or ADC2 not drawn at x $xc: rows $y4, $y2"; fi
xdotool mousemove --window "$wid" "$xc" "$y4"
xdotool keydown ctrl click 4 click 4 click 4 keyup ctrl
xdotool mousemove --window "$wid" 5 $((HEIGHT - 5))
settled "$artifacts/e2e-tools-zoomed.png" "$work/unzoomed.png"
z4=$(trace_row "$artifacts/e2e-tools-zoomed.png" "$xc" "$adc4")
if ! { [ $((z4 - y4)) -le 2 ] && [ $((y4 - z4)) -le 2 ]; }; then fail "ADC4 moved from row $y4 to $z4 in a zoom about it"; fi
z2=$(trace_row "$artifacts/e2e-tools-zoomed.png" "$xc" "$adc2")
if [ "$z2" -ge 0 ]; then
    awk -v d0=$((y2 - y4)) -v d1=$((z2 - z4)) 'BEGIN { r = d1 / d0; exit !(r > 1.85 && r < 2.05) }' ||
        fail "ADC2 went from $((y2 - y4)) to $((z2 - z4)) px from ADC4, not 1.95 times"
else
    # Out of the plot: it is more than 1.85 times as far as it was.
    [ $((bottom - z4)) -lt $(((y2 - y4) * 185 / 100)) ] || fail "ADC2 vanished though it should be in view"
fi
# A double click on the value labels gives the axis back to the data.
xdotool mousemove --window "$wid" $((left - 20)) $((top + plot_h / 2)) click --repeat 2 --delay 80 1
xdotool mousemove --window "$wid" 5 $((HEIGHT - 5))
settled "$work/autoscaled.png" "$artifacts/e2e-tools-zoomed.png"
[ "$(trace_row "$work/autoscaled.png" "$xc" "$adc2")" = "$y2" ] || fail "the axis did not follow the data again"

# --- A span of time, dragged with Shift, fills the plot: the times under its ends before are
# the plot's first and last after.
cursor_time() { # the time of the reading nearest the pointer at X
    xdotool mousemove --window "$wid" "$1" $((top + plot_h / 2))
    copied | sed -n 's/^cursor \([0-9.]*\) s.*/\1/p'
}
s1=$(cursor_time "$x1") s2=$(cursor_time "$x2")
xdotool mousemove --window "$wid" "$x1" $((top + plot_h / 2)) keydown shift mousedown 1
for x in $(seq "$x1" 20 "$x2") "$x2"; do xdotool mousemove --window "$wid" "$x" $((top + plot_h / 2)); done
xdotool mouseup 1 keyup shift
xdotool mousemove --window "$wid" 5 $((HEIGHT - 5))
settled "$work/span.png" "$work/autoscaled.png"
e1=$(cursor_time $((left + 1))) e2=$(cursor_time "$right")
# Within a reading (50 ms) of each end.
awk -v a="$s1" -v b="$s2" -v c="$e1" -v d="$e2" 'BEGIN { exit !((c - a) ^ 2 < 0.0036 && (d - b) ^ 2 < 0.0036) }' ||
    fail "the span $s1..$s2 s shows $e1..$e2 s"

# --- Limit lines: ADC4 (777) above its 700..770; both lines drawn, every read marked along the
# bottom. Set in the settings file, as a next start reads them.
kill -TERM "$tool_pid"
for _ in $(seq 100); do kill -0 "$tool_pid" 2>/dev/null || break; sleep 0.05; done
sed -i 's/^MONITOR_ADC4_LIMITS=.*\r$/MONITOR_ADC4_LIMITS=700..770\r/' "$ini"
grep -aq '^MONITOR_ADC4_LIMITS=700..770' "$ini" || fail "the closed monitor wrote no limit keys"
"$monitor" --start >"$work/tool.log" 2>&1 &
tool_pid=$!
pids+=("$tool_pid")
wid=$(vexo_window_of "$tool_pid" 60 '^Vexo Monitor$') || fail "no window the second time"
before=$(replies)
for _ in $(seq 200); do [ "$(replies)" -ge $((before + 40)) ] && break; sleep 0.1; done
stop
xdotool mousemove --window "$wid" 5 $((HEIGHT - 5))
settled "$artifacts/e2e-tools-limits.png"
dashes=0
for y in $(seq "$top" "$bottom"); do
    n=$(row "$artifacts/e2e-tools-limits.png" "$y" $((right - left)) "$left" | count "$adc4")
    [ "$n" -gt $(((right - left) / 3)) ] && [ "$n" -lt $(((right - left) * 9 / 10)) ] && dashes=$((dashes + 1))
done
[ "$dashes" -ge 2 ] || fail "no dashed limit lines in ADC4's colour ($dashes rows)"
# The strip sits just above the bottom rows, which are the failed reads' marks.
strip=0
for y in $(seq $((bottom - 14)) $((bottom - 5))); do
    n=$(row "$artifacts/e2e-tools-limits.png" "$y" $((right - left)) "$left" | count "$adc4")
    [ "$n" -gt "$strip" ] && strip=$n
done
[ "$strip" -gt $(((right - left) / 10)) ] || fail "the reads outside are not marked along the bottom ($strip px)"

# --- A recording opened with Ctrl+O: ADC1 climbs from 0 to 980 over 50 rows, one row does not
# parse; the climb is drawn from the bottom left to the top right.
rec=$work/recording.csv
{
    echo "time_s,adc1,adc2,adc3,adc4,status,utc"
    for i in $(seq 0 49); do
        [ "$i" = 7 ] && echo "0.750,x,0,0,0,ok,2026-12-21T04:55:12.750Z"
        printf '%d.%03d,%d,500,500,500,ok,2026-12-21T04:55:%02d.%03dZ\n' $((i / 10)) $((i % 10 * 100)) $((i * 20)) \
            $((12 + i / 10)) $((i % 10 * 100))
    done
} >"$rec"
xdotool key --window "$wid" ctrl+o
dialog=$(vexo_window_of "$tool_pid" 30 '^Open a recording$') || fail "Ctrl+O opened no file dialog"
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool type --delay 20 "$rec"
xdotool key Return
for _ in $(seq 200); do xdotool search --onlyvisible --name '^Open a recording$' >/dev/null 2>&1 || break; sleep 0.1; done
xdotool mousemove --window "$wid" 5 $((HEIGHT - 5))
settled "$artifacts/e2e-tools-recording.png" "$artifacts/e2e-tools-limits.png"
adc1='#1F77B4'
low=$(trace_row "$artifacts/e2e-tools-recording.png" $((left + 8)) "$adc1")
high=$(trace_row "$artifacts/e2e-tools-recording.png" $((right - 8)) "$adc1")
if ! { [ "$low" -gt $((bottom - plot_h / 5)) ] && [ "$high" -ge 0 ] && [ "$high" -lt $((top + plot_h / 5)) ]; }; then
    fail "the recording's climb is not drawn corner to corner (rows $low at the left, $high at the right)"
fi
echo "PASS: markers $(tr '\n' ';' <<<"$readout"), zoom, span, limits and a recording; screenshots in $artifacts/e2e-tools-*.png"
