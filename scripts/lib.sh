# shellcheck shell=bash
# What the project's shell scripts share. Source it after `set -euo pipefail`:
#   . "$(dirname "$0")/../scripts/lib.sh"

# The repository's root, for scripts anywhere in it.
vexo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Processes started through these functions (and any a script adds to pids), stopped on exit.
pids=()
vexo_work=""

# Stops every process in pids, waits for them and removes vexo_work (when set). A program that
# catches the termination request and does not end within 10 s (a window stuck in a modal loop)
# is named and killed: an unbounded wait here would turn any failure into a test timeout that
# prints nothing.
vexo_cleanup() {
    local p running left
    # Only children that still run: the number of one that has ended and been reaped may by now
    # be another program's (pids wrap at 32768 on a busy machine), another test's X server say.
    running=" $(jobs -pr | tr '\n' ' ') "
    for p in "${pids[@]}"; do
        if [[ $running == *" $p "* ]]; then kill "$p" 2>/dev/null || true; fi
    done
    for _ in $(seq 100); do
        left=$(jobs -pr)
        [ -n "$left" ] || break
        sleep 0.1
    done
    if [ -n "$left" ]; then
        echo "still running 10 s after the end of the test, killed:" >&2
        # shellcheck disable=SC2086 # one pid a word
        ps -o pid,stat,etime,args -p "$(echo $left | tr ' ' ,)" >&2 || true
        # shellcheck disable=SC2086
        kill -KILL $left 2>/dev/null || true
    fi
    wait 2>/dev/null || true
    if [ -n "$vexo_work" ]; then rm -rf "$vexo_work"; fi
}
# Runs vexo_cleanup when the script ends, also on Ctrl+C and on a termination request.
vexo_cleanup_trap() {
    trap vexo_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# The settings lines of a link to the board at ADDRESS (default 127.0.0.1) and PORT, with the
# CR LF line ends of the settings file.
vexo_loopback_ini() {
    printf '[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=%s\r\nCOMPORT1_UDPPORT=%s\r\n' "${2:-127.0.0.1}" "$1"
}

# Starts Xvfb on a free display of its own choosing and exports DISPLAY once a client can
# connect to it (the display number comes a little before that on a loaded machine). DIR holds
# the pipe it names its display through. Fails when Xvfb does not start or takes no client.
vexo_start_xvfb() {
    local fifo=$1/displayfd display="" xvfb_pid
    rm -f "$fifo"
    mkfifo "$fifo"
    # -noreset: by default the server resets when its last client leaves (the probe below, a
    # program that ended before the next starts), and a client that connects during the reset
    # waits for its setup reply for ever or is turned away ("could not connect to display").
    Xvfb -displayfd 5 -screen 0 1280x900x24 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 5>"$fifo" &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    read -r -t 20 display <"$fifo" || true
    rm -f "$fifo"
    [ -n "$display" ] || { echo "Xvfb did not start:" >&2; cat "$1/xvfb.log" >&2; return 1; }
    local until=$((SECONDS + 20))
    until xprop -display ":$display" -root >/dev/null 2>&1; do
        if [ $SECONDS -ge $until ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb named display :$display but takes no client:" >&2
            cat "$1/xvfb.log" >&2
            return 1
        fi
        sleep 0.05
    done
    export DISPLAY=:$display
}

# The start of a test on an X server of its own: skips it (status 77) when Xvfb or one of
# COMMANDS is missing, takes the tests' leak suppressions (the X connection's D-Bus leaks, which
# are the system's) unless LSAN_OPTIONS says otherwise, makes the work folder `work` (removed,
# with every process in pids stopped, when the script ends) and starts Xvfb there.
vexo_x_test_begin() {
    local cmd
    for cmd in Xvfb "$@"; do
        command -v "$cmd" >/dev/null || { echo "SKIP: $cmd is missing (scripts/deps.sh installs it)"; exit 77; }
    done
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$vexo_root/tests/lsan.supp}
    work=$(mktemp -d)
    vexo_work=$work
    vexo_cleanup_trap
    vexo_start_xvfb "$work" || { echo "FAIL: Xvfb did not start"; exit 1; }
    unset WAYLAND_DISPLAY
}

# Starts openbox on DISPLAY with ARGS (--replace to take over from another), its output added
# to LOG, and waits until it manages the screen: the root window then names a check window that
# another window manager did not. Sets wm_pid. On a loaded machine openbox now and then ends
# at once, unable to open the display it was given; it is then started again, up to three
# times. Fails when none of them takes the display within 60 s (a sanitized session on a
# loaded machine starts slowly).
vexo_start_openbox() {
    local log=$1 before now try until
    shift
    before=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null || true)
    for try in 1 2 3; do
        openbox "$@" >>"$log" 2>&1 &
        wm_pid=$!
        pids+=("$wm_pid")
        until=$((SECONDS + 60))
        while kill -0 "$wm_pid" 2>/dev/null && [ $SECONDS -lt $until ]; do
            now=$(timeout 15 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null || true)
            if [[ $now == *"window id"* && $now != "$before" ]]; then
                return 0
            fi
            sleep 0.1
        done
        kill "$wm_pid" 2>/dev/null || true
        echo "openbox (try $try) did not take the display $DISPLAY: $(tail -n3 "$log")" >&2
    done
    return 1
}

# Waits up to SECONDS (default 60: a sanitized program starts slowly on a loaded machine) for a
# visible window of process PID (named like the pattern NAME, when given), as long as the process
# runs; prints the window's id. Each search is short
# and one that stalls or fails (a window that goes while xdotool walks the tree) does not decide:
# another one follows.
vexo_window_of() {
    local pid=$1 until=$((SECONDS + ${2:-60})) wid by_name=()
    [ -z "${3:-}" ] || by_name=(--all --name "$3") # --all: the pid and the name, not either
    while [ $SECONDS -lt $until ] && kill -0 "$pid" 2>/dev/null; do
        wid=$(timeout 5 xdotool search --onlyvisible --pid "$pid" "${by_name[@]}" 2>/dev/null | head -n1) || true
        if [ -n "$wid" ]; then
            echo "$wid"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Starts the board simulator BOARD on a free loopback port, its output in LOG, with ARGS
# added; sets board_pid and board_port from its first line. Fails when it does not start.
vexo_start_board() {
    local board=$1 log=$2
    shift 2
    vexo_board_start "$board" "$log" 's/^vexo-board: listening on udp 127\.0\.0\.1:\([0-9]*\)$/\1/p' \
        --udp 127.0.0.1:0 "$@" || return 1
    # shellcheck disable=SC2034 # for the scripts that source this file
    board_port=$board_said
}

# Starts the board simulator BOARD on a pseudo-terminal of its own, its output in LOG, with
# ARGS added; sets board_pid and board_pty from its first line. Fails when it does not start.
vexo_start_board_pty() {
    local board=$1 log=$2
    shift 2
    vexo_board_start "$board" "$log" 's|^vexo-board: serial device \(/dev/pts/[0-9]*\)$|\1|p' --pty "$@" || return 1
    # shellcheck disable=SC2034 # for the scripts that source this file
    board_pty=$board_said
}

# Starts BOARD with ARGS, its output in LOG, and waits up to 10 s for its first line; sets
# board_pid, and board_said to what the sed script SED takes from that line.
vexo_board_start() {
    local board=$1 log=$2 sed=$3
    shift 3
    "$board" "$@" >"$log" 2>&1 &
    board_pid=$!
    pids+=("$board_pid")
    board_said=""
    for _ in $(seq 200); do
        board_said=$(sed -n "1$sed" "$log")
        [ -n "$board_said" ] && return 0
        kill -0 "$board_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "The board simulator did not start:" >&2
    cat "$log" >&2
    return 1
}

# Windows programs with windows under Wine on such an X server.
. "$vexo_root/scripts/wine_gui.sh"
