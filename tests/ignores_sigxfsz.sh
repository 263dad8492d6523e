#!/usr/bin/env bash
# Both programs ignore SIGXFSZ, so that a write over the file-size limit (a settings save, a log
# redirected to a file) fails as an ordinary write error instead of killing the program.
#   ignores_sigxfsz.sh VEXO_TEST VEXO_BOARD
set -euo pipefail
tool=$1 board=$2
. "$(dirname "$0")/../scripts/lib.sh"
work=$(mktemp -d)
vexo_work=$work
vexo_cleanup_trap

# Waits until the process has set its signal dispositions (it prints, or shows, something first).
ignores_xfsz() {
    local pid=$1 mask
    for _ in $(seq 200); do
        mask=$(sed -n 's/^SigIgn:\t//p' "/proc/$pid/status" 2>/dev/null) || return 1
        [ -n "$mask" ] || return 1
        (( (16#$mask >> (25 - 1)) & 1 )) && return 0
        sleep 0.05
    done
    return 1
}

vexo_start_board "$board" "$work/board.log" --quiet || { echo "FAIL: the simulator did not start"; exit 1; }
ignores_xfsz "$board_pid" || { echo "FAIL: vexo-board does not ignore SIGXFSZ"; exit 1; }

export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_CONFIG_HOME"
vexo_loopback_ini 9 >"$XDG_CONFIG_HOME/vexo-test.ini"
"$tool" >"$work/tool.log" 2>&1 &
pids+=($!)
ignores_xfsz "$!" || { echo "FAIL: vexo-test does not ignore SIGXFSZ"; cat "$work/tool.log"; exit 1; }
echo "both ignore SIGXFSZ"
