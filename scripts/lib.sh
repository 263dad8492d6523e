# shellcheck shell=bash
# What the project's shell scripts share. Source it after `set -euo pipefail`:
#   . "$(dirname "$0")/../scripts/lib.sh"

# Processes started through these functions (and any a script adds to pids), stopped on exit.
pids=()
vexo_work=""

# Stops every process in pids, waits for them and removes vexo_work (when set).
vexo_cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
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

# Starts Xvfb on a free display of its own choosing and exports DISPLAY once it accepts
# clients. DIR holds the pipe it names its display through. Fails when Xvfb does not start.
vexo_start_xvfb() {
    local fifo=$1/displayfd display=""
    rm -f "$fifo"
    mkfifo "$fifo"
    Xvfb -displayfd 5 -screen 0 1280x900x24 -nolisten tcp >"$1/xvfb.log" 2>&1 5>"$fifo" &
    pids+=($!)
    read -r -t 20 display <"$fifo" || true
    rm -f "$fifo"
    [ -n "$display" ] || { echo "Xvfb did not start:" >&2; cat "$1/xvfb.log" >&2; return 1; }
    export DISPLAY=:$display
}

# Starts the board simulator BOARD on a free loopback port, its output in LOG, with ARGS
# added; sets board_pid and board_port from its first line. Fails when it does not start.
vexo_start_board() {
    local board=$1 log=$2
    shift 2
    "$board" --udp 127.0.0.1:0 "$@" >"$log" 2>&1 &
    board_pid=$!
    pids+=("$board_pid")
    board_port=""
    for _ in $(seq 200); do
        board_port=$(sed -n '1s/^vexo-board: listening on udp 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
        [ -n "$board_port" ] && return 0
        kill -0 "$board_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "The board simulator did not start:" >&2
    cat "$log" >&2
    return 1
}
