#!/usr/bin/env bash
# Both programs ignore SIGXFSZ, so that a write over the file-size limit (a settings save, a log
# redirected to a file) fails as an ordinary write error instead of killing the program.
#   ignores_sigxfsz.sh VEXO_TEST VEXO_BOARD
set -euo pipefail
tool=$1 board=$2
work=$(mktemp -d)
pids=()
finish() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap finish EXIT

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

"$board" --udp 127.0.0.1:0 --quiet >"$work/board.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q listening "$work/board.log" && break; sleep 0.05; done
grep -q listening "$work/board.log" || { echo "FAIL: the simulator did not start"; exit 1; }
ignores_xfsz "${pids[0]}" || { echo "FAIL: vexo-board does not ignore SIGXFSZ"; exit 1; }

export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_CONFIG_HOME"
printf '[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\nCOMPORT1_UDPPORT=9\r\n' \
    >"$XDG_CONFIG_HOME/vexo-test.ini"
"$tool" >"$work/tool.log" 2>&1 &
pids+=($!)
ignores_xfsz "${pids[1]}" || { echo "FAIL: vexo-test does not ignore SIGXFSZ"; cat "$work/tool.log"; exit 1; }
echo "both ignore SIGXFSZ"
