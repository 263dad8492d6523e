#!/usr/bin/env bash
# vexo-cli's check, wait and run against the board simulator over UDP on 127.0.0.1 (run also over
# a pseudo-terminal): exit statuses, the exact text and JSON, what reaches the board, and the
# reports of run read by the tools a CI system uses, TAP by prove and JUnit by xmllint against
# a JUnit schema, their counts held against each other.
#   cli_sequence.sh VEXO_CLI VEXO_BOARD JUNIT_XSD
set -euo pipefail
cli=$1 board=$2 xsd=$3
. "$(dirname "$0")/../scripts/lib.sh"
work=$(mktemp -d)
vexo_work=$work
vexo_cleanup_trap
export XDG_CONFIG_HOME=$work/config ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
mkdir -m 700 "$XDG_CONFIG_HOME"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs vexo-cli with ARGS; sets status, out and err.
cli() {
    status=0
    "$cli" "$@" >"$work/out" 2>"$work/err" || status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

# expect NAME STATUS [COMMAND...]: the last run ended with STATUS, and COMMAND (a test of what
# it printed) succeeds.
expect() {
    local name=$1 want=$2
    shift 2
    if [ "$status" -ne "$want" ]; then
        fail "$name: exit $status, expected $want; out [$out] err [$err]"
    elif [ $# -gt 0 ] && ! "$@"; then
        fail "$name: out [$out] err [$err]"
    else
        echo "ok   $name"
    fi
}
# Text holds each of the parts.
# shellcheck disable=SC2317 # called by expect
holds() {
    local text=$1 part
    shift
    for part in "$@"; do [[ $text == *"$part"* ]] || return 1; done
}
# Text has each of the patterns as a whole line.
# shellcheck disable=SC2317 # called by expect
has_lines() {
    local text=$1 line
    shift
    for line in "$@"; do grep -qx -- "$line" <<<"$text" || return 1; done
}

# The requests the board has had (its log names each "get ADCs").
requests() { grep -c 'get ADCs' "$1" || true; }

start_board() {
    log=$work/board.$RANDOM.log
    vexo_start_board "$board" "$log" "$@" || exit 1
    udp=(--udp "127.0.0.1:$board_port")
}

# --- check ---
start_board
cli "${udp[@]}" pwm 500 7
cli "${udp[@]}" check --adc1 480..540 --adc2 7..7 --samples 5
expect "check passes" 0 test "$out" = $'ADC1 min=500 max=500 pass 480..540\nADC2 min=7 max=7 pass 7..7'
[ "$(requests "$log")" -eq 5 ] || fail "check --samples 5 made $(requests "$log") requests"

cli "${udp[@]}" --json check --adc1 480..499 --adc4 512..512 --samples 3
expect "check fails" 5 test "$out" = \
    '{"pass":false,"samples":3,"checks":[{"channel":"ADC1","min":500,"max":500,"low":480,"high":499,"pass":false},{"channel":"ADC4","min":512,"max":512,"low":512,"high":512,"pass":true}]}'
cli "${udp[@]}" check --adc1 500..500 --adc2 -32768..6
expect "check ADC2 below its range" 5 test "$out" = $'ADC1 min=500 max=500 pass 500..500\nADC2 min=7 max=7 FAIL -32768..6'

# Usage errors send nothing.
before=$(requests "$log")
for args in "check" "check --samples 5" "check --adc1 5..1" "check --adc1 0x1..5" "check --adc2 1" \
    "check --adc3 0..32768" "check --adc1 0..1 --samples 0" "check --adc1 0..1 --samples 10001" \
    "wait" "wait --adc1 0..1 --within nan" "wait --adc1 0..1 --within -1" "wait --adc1 0..1 --interval 1.5"; do
    read -ra words <<<"$args"
    cli "${udp[@]}" "${words[@]}"
    expect "usage: $args" 2 test -z "$out" -a -n "$err"
done
[ "$(requests "$log")" -eq "$before" ] || fail "a usage error sent requests"

# --- wait ---
# Timing out: every read in the time allowed, each one counted, and none after it.
cli "${udp[@]}" wait --adc1 600..610 --within 0.3 --interval 50
expect "wait times out" 5 test -z "$out"
reads=$(sed -n 's/.*within 0.300 s (\([0-9]*\) reads, 0 unanswered); the last: ADC1=500 ADC2=7 .*/\1/p' <<<"$err")
if [ -z "$reads" ] || [ "$reads" -lt 1 ] || [ "$reads" -gt 7 ]; then fail "wait's message: [$err]"; fi
[ "$(requests "$log")" -eq $((before + reads)) ] || fail "wait said $reads reads, the board had $(($(requests "$log") - before))"

# Reaching: the value comes while the wait runs.
"$cli" "${udp[@]}" wait --adc1 600..610 --within 60 --interval 20 >"$work/wait.out" 2>"$work/wait.err" &
waiter=$!
pids+=("$waiter")
until [ "$(requests "$log")" -ge $((before + reads + 3)) ]; do sleep 0.02; done
cli "${udp[@]}" pwm 605 1
wait_status=0
wait "$waiter" || wait_status=$?
if [ "$wait_status" -ne 0 ] || ! grep -qx 'ADC1=605 ADC2=1 ADC3=[0-9]* ADC4=512' "$work/wait.out"; then
    fail "wait reaching: exit $wait_status, out [$(cat "$work/wait.out")] err [$(cat "$work/wait.err")]"
else
    echo "ok   wait reaches"
fi
cli "${udp[@]}" --json wait --adc1 605..605 --adc2 1..1 --within 0
expect "wait --within 0 reads once" 0 has_lines "$out" '{"adc":\[605,1,[0-9]*,512\]}'

# --- no reply ---
start_board --no-reply
cli "${udp[@]}" --timeout 50 check --adc1 0..1 --samples 2
expect "check without a reply" 1 holds "[$out]$err" "[]" "no reply from udp 127.0.0.1:$board_port within 50 ms"
cli "${udp[@]}" --timeout 50 wait --adc1 0..1 --within 0.4 --interval 10
expect "wait without a reply" 5 holds "$err" " reads unanswered, the last: no reply from udp"
start_board --drop-every 2
cli "${udp[@]}" --timeout 50 check --adc4 512..512 --samples 4
expect "check with unanswered samples" 5 holds "[$out]$err" "[ADC4 min=512 max=512 pass 512..512]" "2 of 4 reads unanswered"
cli --serial "$work/no-such-device" check --adc1 0..1
expect "check on a link that cannot be opened" 4

# --- run ---
start_board
good=$work/good.seq
printf '%s\n' '# the bench' 'pwm 500 7' 'sleep 20' '' 'adc' 'check adc1=480..540 adc2=7..7 samples=3' \
    'wait adc1=500..500 within=1 interval=10' >"$good"
bad_steps=$work/'steps & <faults>.seq'
printf '%s\r\n' 'pwm 500 7' 'check adc1=0..10' 'adc' 'wait adc2=100..200 within=0.1' 'check adc4=512..512' >"$bad_steps"

# TAP read by prove; JUnit validated and counted by xmllint. Args: NAME TAPFILE XML STEPS FAILED SKIPPED
reports_agree() {
    local name=$1 tap=$2 xml=$3 steps=$4 failed=$5 skipped=$6 proved=0 count
    prove -e cat "$tap" >"$work/prove.out" 2>&1 || proved=$?
    if [ "$failed" -eq 0 ] && [ "$proved" -ne 0 ]; then fail "$name: prove refused the TAP: $(cat "$work/prove.out")"; fi
    if [ "$failed" -gt 0 ] && ! grep -q "Failed $failed/$steps subtests" "$work/prove.out"; then
        fail "$name: prove did not count $failed of $steps failed: $(cat "$work/prove.out")"
    fi
    if grep -q "Parse errors" "$work/prove.out"; then fail "$name: prove: $(cat "$work/prove.out")"; fi
    [ "$(grep -c '^ok .* # SKIP ' "$tap")" -eq "$skipped" ] || fail "$name: TAP skips"
    xmllint --noout --schema "$xsd" "$xml" 2>"$work/xmllint.err" || fail "$name: JUnit: $(cat "$work/xmllint.err")"
    for count in "count(/testsuite/testcase) = $steps" "/testsuite/@tests = $steps" \
        "count(//testcase/failure) = $failed" "/testsuite/@failures = $failed" \
        "count(//testcase/skipped) = $skipped" "/testsuite/@skipped = $skipped"; do
        [ "$(xmllint --xpath "$count" "$xml" 2>&1)" = true ] || fail "$name: JUnit: not $count"
    done
    echo "ok   $name: prove and xmllint agree"
}

cli "${udp[@]}" run "$good" --junit "$work/good.xml"
expect "run passes" 0
printf '%s\n' "$out" >"$work/good.tap"
[ "$(head -n2 "$work/good.tap")" = $'TAP version 13\n1..5' ] || fail "run: TAP head [$out]"
grep -qx '# ADC1=500 ADC2=7 ADC3=[0-9]* ADC4=512' "$work/good.tap" || fail "run: adc's values [$out]"
reports_agree "passing run" "$work/good.tap" "$work/good.xml" 5 0 0
[ "$(xmllint --xpath 'string(/testsuite/testcase[4]/@name)' "$work/good.xml")" = "line 6: check adc1=480..540 adc2=7..7 samples=3" ] ||
    fail "run: JUnit case name"

cli "${udp[@]}" --timeout 50 run "$bad_steps" --junit "$work/bad.xml"
expect "run with failing steps" 5 has_lines "$out" 'not ok 2 - check adc1=0..10' '# out of range: ADC1 500..500 not in 0..10'
printf '%s\n' "$out" >"$work/bad.tap"
reports_agree "failing run" "$work/bad.tap" "$work/bad.xml" 5 2 0
[ "$(xmllint --xpath 'string(/testsuite/@name)' "$work/bad.xml")" = "$bad_steps" ] || fail "run: suite name"

cli "${udp[@]}" run "$bad_steps" --stop-on-failure --junit "$work/stop.xml"
expect "run --stop-on-failure" 5
printf '%s\n' "$out" >"$work/stop.tap"
reports_agree "stopped run" "$work/stop.tap" "$work/stop.xml" 5 1 3

# A read that fails inside a step fails the step: 5, never 1.
start_board --no-reply
cli "${udp[@]}" --timeout 50 run "$good"
expect "run without replies" 5 has_lines "$out" 'not ok 3 - adc' "# no reply from udp 127.0.0.1:$board_port within 50 ms"

# A bad file: every bad line told, exit 2, nothing sent, no report made.
start_board
printf '%s\n' 'pwm 1 2' 'adc' 'check adc1=1..0' '# fine' 'sleep 1.5' 'wait' >"$work/wrong.seq"
cli "${udp[@]}" run "$work/wrong.seq" --junit "$work/wrong.xml"
expect "run with a bad file" 2
[ "$err" = "$work/wrong.seq:3: check: adc1: '1..0': 1 is above 0
$work/wrong.seq:5: sleep: '1.5' is not a decimal number
$work/wrong.seq:6: wait needs at least one range, as adc1=LO..HI" ] || fail "bad file's messages: [$err]"
[ -z "$out" ] || fail "bad file: TAP [$out]"
[ ! -e "$work/wrong.xml" ] || fail "bad file: a JUnit file was made"
: >"$work/empty.seq"
cli "${udp[@]}" run "$work/empty.seq"
expect "run with an empty file" 2 test "$err" = "$work/empty.seq: no steps"
cli "${udp[@]}" run "$work/missing.seq"
expect "run with a missing file" 2
cli "${udp[@]}" --json run "$good"
expect "run with --json" 2 test -z "$out"
if grep -q ' rx ' "$log"; then fail "a bad sequence file sent: $(cat "$log")"; fi

# A link that cannot be opened: 4 and no TAP.
cli --serial "$work/no-such-device" run "$good"
expect "run on a link that cannot be opened" 4 test -z "$out"

# Over a pseudo-terminal, the link opened once for the whole run.
vexo_start_board_pty "$board" "$work/pty.log" || exit 1
cli --serial "$board_pty" run "$good"
expect "run over a pseudo-terminal" 0
printf '%s\n' "$out" >"$work/pty.tap"
prove -e cat "$work/pty.tap" >/dev/null 2>&1 || fail "run over a pseudo-terminal: TAP [$out]"

# A JUnit file that cannot be written.
cli "${udp[@]}" run "$good" --junit /dev/full
expect "run with a full disk for its report" 6

exit $((failures > 0))
