#!/usr/bin/env bash
# The Wine harness refuses to run anything in a prefix through which a program could reach a
# serial device of the machine: a dosdevices link to /dev/ttyS0 (what a new prefix gets), a
# link to anything but a pseudo-terminal, COM names that are not hidden, ports it does not own.
#   harness_refuses.sh SCRIPTS_DIR
set -euo pipefail
wine_sh=$1/wine.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A prefix as the harness leaves it: every COM name hidden, no com link.
make_prefix() {
    local p=$work/$1 n
    mkdir -p "$p/dosdevices"
    {
        printf 'WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\Ports] 1700000000\n'
        for n in $(seq 1 256); do printf '"COM%d"=""\n' "$n"; done
        printf '\n[Software\\\\Wine\\\\Other] 1700000000\n'
    } > "$p/system.reg"
    touch "$p/.vexo-ports-hidden"
    echo "$p"
}

# expect NAME TEXT [wine.sh arguments...]: refused with exit 3 and TEXT on stderr.
expect_refusal() {
    local name=$1 text=$2 rc=0
    shift 2
    "$@" > "$work/out" 2> "$work/err" || rc=$?
    if [ "$rc" -eq 3 ] && grep -q -- "$text" "$work/err"; then
        echo "ok: $name"
    else
        echo "FAILED: $name (exit $rc)"; cat "$work/out" "$work/err"
        failures=$((failures + 1))
    fi
}

p=$(make_prefix ttys)
ln -s /dev/ttyS0 "$p/dosdevices/com1"
expect_refusal "a link to /dev/ttyS0" "points at the machine's serial port /dev/ttyS0" \
    env VEXO_WINEPREFIX="$p" "$wine_sh" never-run.exe

p=$(make_prefix high)
ln -s /dev/ttyS4 "$p/dosdevices/com256"
expect_refusal "a link on COM256, where Wine puts what it finds" "serial port /dev/ttyS4" \
    env VEXO_WINEPREFIX="$p" "$wine_sh" never-run.exe

p=$(make_prefix usb)
ln -s /dev/serial/by-id/usb-x "$p/dosdevices/com3"
expect_refusal "a link to another device" "no pseudo-terminal of a test" \
    env VEXO_WINEPREFIX="$p" "$wine_sh" never-run.exe

p=$(make_prefix unhidden)
sed -i '/^"COM1"=/d' "$p/system.reg"
expect_refusal "COM1 not hidden" "COM1 is not hidden" env VEXO_WINEPREFIX="$p" "$wine_sh" never-run.exe

p=$(make_prefix owned)
expect_refusal "a port the tests do not own" "not one of the tests' own ports" \
    env VEXO_WINEPREFIX="$p" "$wine_sh" --com COM1=/dev/pts/0 never-run.exe
expect_refusal "an owned port mapped to the machine's port" "is no pseudo-terminal" \
    env VEXO_WINEPREFIX="$p" "$wine_sh" --com COM200=/dev/ttyS0 never-run.exe

[ "$failures" -eq 0 ]
