#!/usr/bin/env bash
# vexo-cli.exe under Wine against the native board simulator over loopback UDP (adc, pwm,
# monitor with CSV, stopped by SIGINT as by Ctrl+C), vexo-board.exe under Wine against the
# native vexo-cli, and one serial exchange through COM200, which the harness maps to the
# native simulator's pseudo-terminal for that run only.
#   e2e_cli.sh NATIVE_BUILD VEXO_CLI_EXE VEXO_BOARD_EXE
set -euo pipefail
native=$1
cli_exe=$2
board_exe=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_sh=$root/scripts/wine.sh
for p in "$native/tools/vexo-board" "$native/cli/vexo-cli"; do
    [ -x "$p" ] || { echo "skipped: no native $p (build the sanitize preset first)"; exit 77; }
done
. "$root/scripts/lib.sh"
vexo_cleanup_trap
vexo_work=$(mktemp -d)
export ASAN_OPTIONS=detect_leaks=0
failures=0

check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# Waits for TEXT (a regular expression) in FILE; gives the first match.
await() {
    for _ in $(seq 1 200); do
        if grep -Eo "$2" "$1" 2>/dev/null | head -1 | tr -d '\r' | grep .; then return 0; fi
        sleep 0.1
    done
    echo "nothing like '$2' in $1:" >&2
    cat "$1" >&2
    return 1
}
# A machine busy with other tests may hold a reply up past the default 200 ms; these tests are
# about what arrives, not when.
timeout=(--timeout 3000)
cli() { "$wine_sh" "$cli_exe" "${timeout[@]}" "$@" | tr -d '\r'; }

# --- vexo-cli.exe against the native board
"$native/tools/vexo-board" --udp 127.0.0.1:0 > "$vexo_work/board.log" 2>&1 &
pids+=($!)
port=$(await "$vexo_work/board.log" '127\.0\.0\.1:[0-9]+' | cut -d: -f2)
udp=(--udp "127.0.0.1:$port")

check "pwm is accepted" cli "${udp[@]}" pwm 300 700
adc=$(cli "${udp[@]}" adc)
echo "adc: $adc"
check "adc shows the PWM values in ADC1 and ADC2" grep -q 'ADC1=300 ADC2=700' <<<"$adc"
json=$(cli "${udp[@]}" --json adc)
check "adc --json" grep -q '"adc":\[300,700,' <<<"$json"
win_work="Z:${vexo_work//\//\\}" # the same folder as Wine's drive Z: names it
cli "${udp[@]}" monitor --interval 0 --count 20 --csv "$win_work\\r.csv" > "$vexo_work/monitor.out"
check "monitor prints 20 readings" test "$(grep -c 'ADC1=300' "$vexo_work/monitor.out")" -eq 20
check "monitor's CSV has its header and 20 rows" test "$(tr -d '\r' < "$vexo_work/r.csv" | grep -c ',300,700,')" -eq 20
check "CSV header" test "$(head -1 "$vexo_work/r.csv" | tr -d '\r')" = "time_s,adc1,adc2,adc3,adc4,status,utc"
# The clock time of each read, in UTC, as on Linux.
check "CSV rows end in their UTC time" test "$(tr -d '\r' < "$vexo_work/r.csv" | grep -cE ',ok,[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z$')" -eq 20

# Ctrl+C: Wine turns SIGINT into the console's Ctrl+C event; the CSV is complete after it.
"$wine_sh" "$cli_exe" "${timeout[@]}" "${udp[@]}" monitor --interval 50 --csv "$win_work\\stopped.csv" \
    > "$vexo_work/stopped.out" 2>&1 &
mon=$!
pids+=("$mon")
await "$vexo_work/stopped.out" 'ADC1=300' > /dev/null
kill -TERM "$mon" # the harness hands it on to the program as SIGINT, that is Ctrl+C
rc=0
wait "$mon" || rc=$?
# Its summary is the last thing it does before it returns, and with one read answered its status
# is 0. Wine may lose that status (the harness says so): the summary then stands for it.
summary=$(tr -d '\r' < "$vexo_work/stopped.out" | grep -E '^reads [1-9][0-9]*, timeouts [0-9]+, errors [0-9]+' || true)
check "monitor ends on Ctrl+C with its summary" test -n "$summary"
if [ "$rc" -eq 137 ] && grep -q 'its exit status is lost' "$vexo_work/stopped.out"; then
    echo "note: Wine lost the monitor's exit status after it had ended; its summary: $summary"
else
    check "monitor ends on Ctrl+C with status 0 (got $rc)" test "$rc" -eq 0
fi
[ "$failures" -eq 0 ] || sed 's/^/  stopped.out: /' "$vexo_work/stopped.out"
rows=$(tr -d '\r' < "$vexo_work/stopped.csv" | grep -c ',300,700,' || true)
check "every reading before Ctrl+C is in the CSV ($rows)" test "$rows" -eq "$(grep -c 'ADC1=300' "$vexo_work/stopped.out")"

# --- vexo-board.exe against the native vexo-cli
"$wine_sh" "$board_exe" --udp 127.0.0.1:0 > "$vexo_work/wboard.log" 2>&1 &
wb=$!
pids+=("$wb")
wport=$(await "$vexo_work/wboard.log" '127\.0\.0\.1:[0-9]+' | cut -d: -f2)
"$native/cli/vexo-cli" "${timeout[@]}" --udp "127.0.0.1:$wport" pwm 11 22
wadc=$("$native/cli/vexo-cli" "${timeout[@]}" --udp "127.0.0.1:$wport" adc)
check "vexo-board.exe answers the native client" grep -q 'ADC1=11 ADC2=22' <<<"$wadc"
kill -TERM "$wb"
rc=0
wait "$wb" || rc=$?
check "vexo-board.exe stops on Ctrl+C with its summary" grep -q 'vexo-board: stopped' "$vexo_work/wboard.log"
if [ "$rc" -ne 137 ] || ! grep -q 'its exit status is lost' "$vexo_work/wboard.log"; then
    check "vexo-board.exe ends with status 0 (got $rc)" test "$rc" -eq 0
fi

# --- one serial exchange through COM200
"$native/tools/vexo-board" --pty > "$vexo_work/pty.log" 2>&1 &
pids+=($!)
pty=$(await "$vexo_work/pty.log" '/dev/pts/[0-9]+')
serial=$("$wine_sh" --com "COM200=$pty" "$cli_exe" "${timeout[@]}" --serial COM200 --baud 115200 --parity none adc | tr -d '\r') || true
echo "serial adc: $serial"
check "adc over COM200" grep -q '^ADC1=0 ADC2=0 ' <<<"$serial"
check "the board saw the request on its pseudo-terminal" grep -q 'rx 0A' "$vexo_work/pty.log"

[ "$failures" -eq 0 ]
