#!/usr/bin/env bash
# The settings file's errors as a user meets them: the real program on an X server (Xvfb)
# under openbox, its settings file a FIFO or a folder. Counts the message boxes of a start and
# a close (one, however many settings reads fail), and sends termination signals while a box
# is up at the start and at the close, and while the window runs (a log-out): the program ends
# at once and its message goes to standard error.
#   e2e_messages.sh PROGRAM MAIN_WINDOW_TITLE BOX_TITLE
# MAIN_WINDOW_TITLE and BOX_TITLE are the anchored patterns xdotool matches window names with.
set -euo pipefail
tool=$1 main_title=$2 box_title=$3
. "$(dirname "$0")/../scripts/lib.sh"
vexo_x_test_begin openbox xdotool xprop
fail() { echo "FAIL: $*"; echo "--- tool log"; grep -av "XDG_RUNTIME_DIR" "$work/tool.log" | tail -n 30; exit 1; }
export QT_QPA_PLATFORM=xcb
vexo_start_openbox "$work/openbox.log" || fail "openbox did not take the display"

export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
ini=$XDG_CONFIG_HOME/vexo-test.ini
: >"$work/tool.log"

# The ids of the windows on the screen now named like $1 whose window type is $2 (NORMAL for a
# main window, DIALOG for a message box: the monitor's two bear the same name), one a line.
windows() {
    local w
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$2" && echo "$w"
    done
    return 0
}
boxes() { windows "$box_title" DIALOG; }
# Waits up to $1 seconds (a loaded machine runs the sanitized programs slowly) for a box;
# prints its id.
wait_box() {
    local b
    for _ in $(seq $(($1 * 10))); do
        b=$(boxes | head -n1)
        [ -n "$b" ] && { echo "$b"; return 0; }
        kill -0 "$tool_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
wait_main() {
    local w
    for _ in $(seq 300); do
        w=$(windows "$main_title" NORMAL | head -n1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
# The message boxes seen so far, one id a line: each box is a window of its own, and a box
# that the window manager is mapping or raising may be missing from one listing.
seen_boxes=$work/seen-boxes
# For up to $1 seconds: notes every box that shows and answers it with Esc (which, unlike
# Enter, cannot reach the window's focused button, whose Enter would show the message anew),
# until the program has ended or, with $2 = settled, until its main window has been up with
# no box for 2 s.
handle_boxes() {
    local i quiet=0 b
    for i in $(seq 0 $(($1 * 10))); do
        kill -0 "$tool_pid" 2>/dev/null || return 0
        b=$(boxes | head -n1)
        if [ -n "$b" ]; then
            quiet=0
            grep -qx "$b" "$seen_boxes" 2>/dev/null || echo "$b" >>"$seen_boxes"
            if [ $((i % 10)) = 0 ]; then
                xdotool windowactivate --sync "$b" >/dev/null 2>&1 || true
                xdotool key --window "$b" Escape >/dev/null 2>&1 || true
            fi
        elif [ "${2:-}" = settled ] && [ -n "$(windows "$main_title" NORMAL)" ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 20 ] && return 0
        fi
        sleep 0.1
    done
    return 1
}
start() {
    "$tool" >>"$work/tool.log" 2>&1 &
    tool_pid=$!
    pids+=("$tool_pid")
}
# True when the program ends within 20 s: a sanitized program checks for leaks on its way out,
# slowly on a loaded machine; one that waits for a box to be answered never ends.
ends() {
    for _ in $(seq 200); do
        kill -0 "$tool_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}
told_on_stderr() { grep -aqF "Cannot read \"$ini\": " "$work/tool.log"; }
readable() {
    rm -rf "$ini" # a FIFO left there would take the write and block it
    vexo_loopback_ini 9 >"$ini"
}
make_unreadable() {
    rm -rf "$ini"
    case $1 in
    fifo) mkfifo "$ini" ;;
    folder) mkdir "$ini" ;;
    link-to-folder) mkdir "$work/elsewhere" 2>/dev/null || true; ln -s "$work/elsewhere" "$ini" ;;
    esac
}

# One box per start and close, whatever the settings path is instead of a file.
counts=""
one_box_per_run() {
    local kind=$1 wid
    make_unreadable "$kind"
    : >"$work/tool.log"
    : >"$seen_boxes"
    start
    wait_box 30 >/dev/null || fail "$kind: no message box at the start"
    handle_boxes 60 settled || fail "$kind: no window with no box after the message"
    wid=$(wait_main) || fail "$kind: no window after the message"
    xdotool windowactivate --sync "$wid" key alt+F4 # the close box's key, not a signal
    handle_boxes 20 || fail "$kind: still running 20 s after its window was closed, $(wc -l <"$seen_boxes") boxes seen"
    [ "$(wc -l <"$seen_boxes")" = 1 ] || fail "$kind: $(wc -l <"$seen_boxes") message boxes for one start and close"
    ! told_on_stderr || fail "$kind: a message went to standard error with nobody asking to end"
    counts="$counts $kind: 1 box;"
}
one_box_per_run fifo

# A termination signal while the start-up's box is up ends the program.
make_unreadable fifo
: >"$work/tool.log"
start
wait_box 30 >/dev/null || fail "no message box at the start"
kill -TERM "$tool_pid"
ends || fail "still running 20 s after SIGTERM with the start-up's message box up"
told_on_stderr || fail "the message closed by SIGTERM is not on standard error"

# ... and one while the close's box is up (the settings file turned into a FIFO meanwhile).
readable # the discard port: nothing answers, nothing leaves the host
: >"$work/tool.log"
start
wid=$(wait_main) || fail "no window"
sleep 1
[ -z "$(boxes)" ] || fail "a message box with a readable settings file"
make_unreadable fifo
xdotool windowactivate --sync "$wid" key alt+F4
wait_box 30 >/dev/null || fail "no message box at the close with a FIFO for the settings file"
kill -INT "$tool_pid"
ends || fail "still running 20 s after SIGINT with the close's message box up"
told_on_stderr || fail "the message closed by SIGINT is not on standard error"

# A log-out: SIGTERM to a running program whose settings file cannot be written shows no box.
readable
: >"$work/tool.log"
start
wid=$(wait_main) || fail "no window"
sleep 1
make_unreadable fifo
kill -TERM "$tool_pid"
ends || fail "still running 20 s after SIGTERM (a log-out) with a FIFO for the settings file"
told_on_stderr || fail "the close's message is not on standard error after SIGTERM"
one_box_per_run folder
one_box_per_run link-to-folder
echo "PASS:$counts SIGTERM and SIGINT close a start-up's and a close's box; a log-out ends at once"
