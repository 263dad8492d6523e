#!/usr/bin/env bash
# vexo-monitor.exe under Wine on an X server of its own (Xvfb) with openbox, as a user meets it,
# against the native board simulator over loopback: Start clicked, the traces drawn (the plot's
# pixels change while it polls), Stop shown at once, a recording made through the common file
# dialog with a typed name and read back as vexo-cli monitor --csv writes it, a picture saved
# (a PNG that identify reads), a recording opened with Open... drawn in place of the run, then
# closed with other choices (interval, time window, a trace hidden) and a new place, and started
# again with all of them back. Where each control is comes
# from the form's description (MONITOR_LAYOUT, tests/monitor_layout.cpp). Screenshots of the
# polling window go to the artifacts (wine-monitor-*.png).
#   e2e_monitor.sh NATIVE_BUILD VEXO_MONITOR_EXE ARTIFACT_DIR
set -euo pipefail
native=$1 exe=$2 artifacts=${VEXO_ARTIFACTS:-$3}
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_sh=$root/scripts/wine.sh
board=$native/tools/vexo-board
layout_tool=$native/tests/monitor_layout
for f in "$board" "$layout_tool"; do
    [ -x "$f" ] || { echo "skipped: no native $f (build the sanitize preset first)"; exit 77; }
done
. "$root/scripts/lib.sh"
. "$root/tests/monitor_layout.sh"
vexo_x_test_begin xdotool xclip import compare identify xprop xwininfo
export VEXO_WINEPREFIX=$work/wineprefix
export ASAN_OPTIONS=detect_leaks=0
mkdir -p "$artifacts"
failures=0
log=$work/tool.log
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else fail "$1"; fi
}
fatal() {
    echo "FAILED: $*"
    timeout 30 import -window root "$artifacts/wine-monitor-failure.png" 2>/dev/null || true
    echo "--- tool log"
    tail -n 40 "$log"
    echo "--- board log"
    tail -n 10 "$work/board.log" 2>/dev/null || true
    exit 1
}
win() { "$wine_sh" --display "$DISPLAY" "$@"; }

# The settings file in a folder of the test's own: the prefix's AppData points there (both
# keys: Wine's explorer makes "Shell Folders" anew from "User Shell Folders" at every start).
appdata=$work/appdata
mkdir "$appdata"
ini=$appdata/vexo-test.ini
folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
appdata_win="Z:${appdata//\//\\}"
if ! win reg add "$folders\\User Shell Folders" /v AppData /t REG_EXPAND_SZ /d "$appdata_win" /f >/dev/null 2>&1 ||
    ! win reg add "$folders\\Shell Folders" /v AppData /t REG_SZ /d "$appdata_win" /f >/dev/null 2>&1; then
    fatal "cannot point AppData at $appdata"
fi
# A path of this test's folder as the file dialogs take it.
win_path() { printf 'Z:%s' "${1//\//\\}"; }

vexo_start_board "$board" "$work/board.log" --adc4 777 || fatal "the simulator did not start"
vexo_start_openbox "$work/openbox.log" || fatal "openbox did not take the display"
# Ten seconds shown, so that the few seconds of this run fill the plot; every trace shown.
{ vexo_loopback_ini "$board_port"; printf 'MONITOR_WINDOW=10\r\nMONITOR_INTERVAL=50\r\n'; } >"$ini"

reads() { grep -ac 'get ADCs ->' "$work/board.log" || true; }
# Waits up to SECONDS for more than N reads.
reads_above() {
    local until=$((SECONDS + ${2:-20}))
    while [ $SECONDS -lt $until ]; do
        [ "$(reads)" -gt "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
start_monitor() {
    vexo_wine_gui_start 96 "$log" "$exe"
    tool_pid=$wine_gui_pid
    wid=$(vexo_wine_window_of "$tool_pid" vexo-monitor.exe 90 '^Vexo Monitor') || fatal "no monitor window"
    sleep 1
    monitor_measure "$layout_tool" || fatal "no layout"
}
# The control NAME as the screen shows it now, in FILE; "Status" is the status line, whose
# fields the window places by their texts.
shoot() {
    local box
    if [ "$1" = Status ]; then
        read -r _ t _ h < <(control LinkLabel)
        box="$((WIDTH - 16))x$h+8+$t"
    else
        box=$(crop "$1")
    fi
    timeout 30 import -window "$wid" -crop "$box" +repage "$2"
}
differ() { # the number of pixels in which two pictures differ
    local n
    n=$(compare -metric AE "$1" "$2" null: 2>&1 >/dev/null || true)
    echo "${n%% *}"
}
focus() { xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true; }
# Waits up to 10 s for the control NAME to look other than FILE shows it.
changes_from() {
    for _ in $(seq 100); do
        shoot "$1" "$work/now.png" && [ "$(differ "$2" "$work/now.png")" != 0 ] && return 0
        sleep 0.1
    done
    return 1
}
# A common file dialog titled TITLE: the name typed into it, Enter.
file_dialog() {
    local dlg
    dlg=$(vexo_wine_window_of "$tool_pid" vexo-monitor.exe 30 "^$1\$") || fatal "no dialog '$1'"
    sleep 1
    timeout 30 import -window "$dlg" -frame "$artifacts/wine-monitor-dialog-${1// /-}.png" || true
    xdotool windowactivate --sync "$dlg" >/dev/null 2>&1 || true
    # The name field has the focus; what it holds is replaced.
    xdotool key ctrl+a
    xdotool type --delay 30 "$2"
    xdotool key Return
    for _ in $(seq 100); do timeout 5 xwininfo -id "$dlg" >/dev/null 2>&1 || return 0; sleep 0.1; done
    fail "the dialog '$1' stayed open"
}

# --- Start, and the traces drawn.
start_monitor
shoot Plot "$work/plot-before.png"
shoot Status "$work/state-stopped.png"
focus
click_on StartButton || fatal "no Start button"
check "a click on Start polls the board" reads_above 10
sleep 2
shoot Plot "$work/plot-polling.png"
timeout 30 import -window "$wid" -frame "$artifacts/wine-monitor-polling.png"
changed=$(differ "$work/plot-before.png" "$work/plot-polling.png")
check "the traces are drawn while it polls ($changed pixels of the plot changed)" test "${changed:-0}" -gt 1000
sleep 1
shoot Plot "$work/plot-later.png"
moved=$(differ "$work/plot-polling.png" "$work/plot-later.png")
check "the traces move on ($moved pixels changed in a second)" test "${moved:-0}" -gt 100
timeout 30 import -window "$wid" -frame "$artifacts/wine-monitor-polling-2.png"

# --- Stop: shown at once, and no read after it.
shoot Status "$work/state-polling.png"
click_on StopButton || fatal "no Stop button"
clicked=$SECONDS
check "Stop shows at once" changes_from Status "$work/state-polling.png"
check "  within a second" test $((SECONDS - clicked)) -le 1
sleep 0.5
stopped=$(reads)
sleep 1
check "no read after Stop ($stopped, then $(reads))" test "$(reads)" = "$stopped"
check "the stopped window looks as before Start" test "$(differ "$work/state-stopped.png" "$work/now.png")" = 0

# --- A recording through Record...: a typed name, the .csv added; parsed back.
focus
click_on RecordButton || fatal "no Record button"
file_dialog "Record reads" "$(win_path "$work/recording")"
before=$(reads)
click_on StartButton
reads_above $((before + 20)) || fail "no reads while recording"
# Stop ends the recording with the run.
click_on StopButton
csv=$work/recording.csv
for _ in $(seq 50); do [ -s "$csv" ] && break; sleep 0.1; done
check "the recording is written where the name said, with .csv" test -s "$csv"
if [ -s "$csv" ]; then
    header=$(head -n1 "$csv" | tr -d '\r')
    check "its header is vexo-cli monitor --csv's ($header)" test "$header" = "time_s,adc1,adc2,adc3,adc4,status,utc"
    rows=$(tail -n +2 "$csv" | tr -d '\r' | awk -F, 'NF == 7 && $1 ~ /^[0-9]+\.[0-9]+$/ && $5 == 777 && $6 == "ok" { n++ } END { print n + 0 }')
    all=$(($(wc -l <"$csv") - 1))
    check "every row is a read with ADC4 777 ($rows of $all)" test "$rows" -ge 20 -a "$rows" = "$all"
fi

# --- Save picture...: a PNG of the plot under its title.
focus
click_on PictureButton || fatal "no Save picture button"
file_dialog "Save picture" "$(win_path "$work/picture")"
png=$work/picture.png
for _ in $(seq 50); do [ -s "$png" ] && break; sleep 0.1; done
format=$(identify -format '%m %w %h' "$png" 2>/dev/null || true)
read -r _ _ plot_w _ < <(control Plot)
check "the picture is a PNG as wide as the plot ($format)" test "$format" != "" -a "${format%% *}" = PNG -a "$(cut -d' ' -f2 <<<"$format")" = "$plot_w"
[ ! -s "$png" ] || cp "$png" "$artifacts/wine-monitor-picture.png"

# --- Open...: a recording shown in place of the run. The one just made, with ADC1 made a saw
# tooth from 0 to 780, so that the plot cannot look as the run left it.
if [ -s "${csv:-}" ]; then
    shown=$work/shown.csv
    awk -F, -v OFS=, 'NR == 1 { print; next } { $2 = (NR % 40) * 20; print }' "$csv" >"$shown"
    shoot Plot "$work/plot-run.png"
    focus
    click_on OpenButton || fatal "no Open button"
    file_dialog "Open a recording" "$(win_path "$shown")"
    check "the recording opened is drawn in the plot" changes_from Plot "$work/plot-run.png"
    n=$(differ "$work/plot-run.png" "$work/now.png")
    check "  its saw tooth, not the run ($n pixels changed)" test "${n:-0}" -gt 200
    timeout 30 import -window "$wid" -frame "$artifacts/wine-monitor-recording-shown.png" || true
fi

# --- Other choices and another place, then closed: all of them back at the next start.
focus
click_on IntervalBox -20
xdotool key Home shift+End
xdotool type --delay 50 250
xdotool key Tab
click_on WindowBox # the list opens; closed again, the arrow key chooses the next entry
sleep 1
xdotool key --delay 300 Escape Down
sleep 0.5
click_on TraceBox3
# The focus, and its frame, where nothing is compared.
click_on PWMBox2 -8
xdotool windowmove "$wid" 150 90
sleep 1
for c in IntervalBox WindowBox TraceBox1 TraceBox3; do shoot "$c" "$work/chosen-$c.png"; done
placed=$(xwininfo -id "$wid" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF } END { print x, y }')
vexo_wine_gui_end "$tool_pid" || fatal "the monitor did not close"
check "it ends with status 0 ($wine_gui_status)" test "$wine_gui_status" = 0
stored() { tr -d '\r' <"$ini" | sed -n "s/^$1=//p"; }
check "the interval is stored ($(stored MONITOR_INTERVAL))" test "$(stored MONITOR_INTERVAL)" = 250
check "the time window is stored ($(stored MONITOR_WINDOW))" test "$(stored MONITOR_WINDOW)" != 10 -a -n "$(stored MONITOR_WINDOW)"
check "the traces are stored ($(stored MONITOR_TRACES))" test -n "$(stored MONITOR_TRACES)"
check "the placement is stored" test -n "$(stored MONITORFORMLEFT)" -a -n "$(stored MONITORFORMTOP)"
check "the link is kept" test "$(stored COMPORT1_UDPPORT)" = "$board_port"
cp "$ini" "$work/ini.first"

start_monitor
again=$(xwininfo -id "$wid" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF } END { print x, y }')
check "the window is back where it was ($again, was $placed)" test "$again" = "$placed"
for c in IntervalBox WindowBox TraceBox1 TraceBox3; do
    shoot "$c" "$work/again-$c.png"
    check "$c shows the choice made before" test "$(differ "$work/chosen-$c.png" "$work/again-$c.png")" = 0
done
timeout 30 import -window "$wid" -frame "$artifacts/wine-monitor-restored.png" || true
vexo_wine_gui_end "$tool_pid" || fatal "the monitor did not close again"
check "a session without changes stores the same" cmp -s "$ini" "$work/ini.first"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
