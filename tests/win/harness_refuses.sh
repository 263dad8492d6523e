#!/usr/bin/env bash
# The Wine harness refuses to run anything in a prefix through which a program could reach a
# serial device of the machine: a dosdevices link to /dev/ttyS0 (what a new prefix gets), a
# link to anything but a pseudo-terminal of the run, a COM name that is not hidden, a port it
# does not own, a Wine server of the prefix in another mount namespace; it releases what a
# killed run left mapped; and what it runs sees no device but its allow-list, by any path.
#   harness_refuses.sh SCRIPTS_DIR
#
# All of it happens in a mount namespace of this test's own, with a /dev whose serial ports,
# console and kernel log are FIFOs named like them, and a work folder on a file system of its
# own: no link made here leads to a real device, inside the namespace or out of it.
set -euo pipefail
scripts=$(cd "$1" && pwd)
wine_sh=$scripts/wine.sh
refused=125 # the harness's own status

if [ "${2:-}" != --in-private-dev ]; then
    ns=(unshare --mount --propagation private)
    [ "$(id -u)" -eq 0 ] || ns=(unshare --user --map-root-user "${ns[@]:1}")
    # The runs under Wine use the caller's real prefix, as the harness picks it for this user
    # (inside, every user is root).
    prefix=${VEXO_WINEPREFIX:-$HOME/.vexo-wineprefix}
    [ -n "${VEXO_WINEPREFIX:-}" ] || [ "$(id -u)" -ne 0 ] || prefix=$(dirname "$scripts")/build/windows/wineprefix
    VEXO_TEST_PREFIX=$prefix exec "${ns[@]}" "$0" "$1" --in-private-dev
fi

work=$(mktemp -d)
mount -t tmpfs -o mode=700 vexo-test-work "$work"
trap 'umount -l "$work"; rmdir "$work"' EXIT
failures=0

# The private /dev: what the harness allows, one real device it does not (tty), and fakes.
dev=$work/dev
mkdir -p "$dev/pts" "$dev/serial/by-id"
for name in null zero full random urandom ptmx tty; do
    : >"$dev/$name"
    mount --bind "/dev/$name" "$dev/$name"
done
mount --rbind /dev/pts "$dev/pts"
for name in ttyS0 ttyS4 ttyUSB0 ttyACM0 console kmsg serial/by-id/usb-x; do mkfifo "$dev/$name"; done
ln -s /proc/self/fd "$dev/fd"
mount --rbind "$dev" /dev
dev_mount=$(awk '$5 == "/dev" { id = $1 } END { print id }' /proc/self/mountinfo)

# A prefix as the harness leaves it: every COM name hidden, no com link.
make_prefix() {
    local p=$work/$1 n
    mkdir -p "$p/dosdevices"
    {
        printf 'WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\Ports] 1700000000\n#time=1d9\n'
        for n in $(seq 1 256); do printf '"COM%d"=""\n' "$n"; done
        printf '\n[Software\\\\Wine\\\\Other] 1700000000\n"COM7"="/dev/ttyS0"\n'
    } >"$p/system.reg"
    touch "$p/.vexo-ports-hidden"
    echo "$p"
}

check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# expect_refusal NAME TEXT [COMMAND...]: refused with the harness's status and TEXT on stderr.
expect_refusal() {
    local name=$1 text=$2 rc=0
    shift 2
    "$@" >"$work/out" 2>"$work/err" || rc=$?
    if [ "$rc" -eq "$refused" ] && grep -q -- "$text" "$work/err"; then
        echo "ok: $name"
    else
        echo "FAILED: $name (exit $rc)"
        cat "$work/out" "$work/err"
        failures=$((failures + 1))
    fi
}

# Links in the dosdevices folder, each to a node of this /dev.
while IFS='|' read -r row link target text; do
    p=$(make_prefix "$row")
    ln -s "$target" "$p/dosdevices/$link"
    expect_refusal "$row: $link to $target" "$text" env VEXO_WINEPREFIX="$p" "$wine_sh" never-run.exe
done <<'EOF'
ttys0|com1|/dev/ttyS0|points at the machine's serial port /dev/ttyS0
com256|com256|/dev/ttyS4|serial port /dev/ttyS4
usb-serial|com3|/dev/serial/by-id/usb-x|no pseudo-terminal of this run
console-on-owned-port|com200|/dev/console|no pseudo-terminal of this run
pty-of-nobody|com1|/dev/pts/0|no pseudo-terminal of this run
EOF

# Every COM name from 1 to 256 is checked, not a sample of them.
for n in 1 57 201 255 256; do
    p=$(make_prefix "unhidden$n")
    sed -i "/^\"COM$n\"=/d" "$p/system.reg"
    expect_refusal "COM$n not hidden" "COM$n is not hidden" env VEXO_WINEPREFIX="$p" "$wine_sh" never-run.exe
done
p=$(make_prefix mapped)
sed -i 's|^"COM5"=""|"COM5"="/dev/ttyS0"|' "$p/system.reg"
expect_refusal "COM5 mapped to a serial port" "COM5 (mapped to /dev/ttyS0) is not hidden" \
    env VEXO_WINEPREFIX="$p" "$wine_sh" never-run.exe

p=$(make_prefix owned)
expect_refusal "a port the tests do not own" "not one of the tests' own ports" \
    env VEXO_WINEPREFIX="$p" "$wine_sh" --com COM1=/dev/pts/0 never-run.exe
expect_refusal "an owned port mapped to the machine's port" "is no pseudo-terminal" \
    env VEXO_WINEPREFIX="$p" "$wine_sh" --com COM200=/dev/ttyS0 never-run.exe

# A server of the prefix (by the folder Wine names after it) in another mount namespace.
p=$(make_prefix server)
server_dir=$work/wine-x/$(printf 'server-%x-%x' "0x$(stat -c %D "$p")" "$(stat -c %i "$p")")
mkdir -p "$server_dir" "$work/bin"
cp "$(command -v sleep)" "$work/bin/wineserver64"
(cd "$server_dir" && exec unshare --mount --propagation private "$work/bin/wineserver64" 600) &
server=$!
expect_refusal "a server of the prefix in another mount namespace" "runs in another mount namespace" \
    env VEXO_WINEPREFIX="$p" "$wine_sh" --prepare
kill "$server"
wait "$server" 2>/dev/null || true

# What a killed run left on an owned port is stale: released, and the run goes on.
p=$(make_prefix stale)
ln -s /dev/pts/77 "$p/dosdevices/com200"
sed -i 's|^"COM200"=""|"COM200"="/dev/pts/77"|; s|^"COM209"=""|"COM209"="/dev/pts/78"|' "$p/system.reg"
rc=0
env VEXO_WINEPREFIX="$p" "$wine_sh" --prepare 2>"$work/err" || rc=$?
check "stale ports: the run goes on (exit $rc)" test "$rc" -eq 0
check "stale ports: the link is gone" test ! -L "$p/dosdevices/com200"
check "stale ports: both values are hidden again" \
    test "$(grep -c '^"COM20[09]"=""$' "$p/system.reg")" -eq 2
check "stale ports: the other key is untouched" grep -q '^"COM7"="/dev/ttyS0"$' "$p/system.reg"
check "stale ports: it says so" grep -q 'released COM200, which a killed run left linked to /dev/pts/77' "$work/err"

# Whether the harness is inside its namespaces is no matter of the environment: with the old
# variable, or a made-up record of the namespace it started in, even as the first process of
# a pid namespace of someone else's, it makes its own, and this /dev stays as it is.
p=$(make_prefix environment)
for how in "env" "unshare --pid --fork env"; do
    rc=0
    # shellcheck disable=SC2086 # the words of HOW
    $how VEXO_WINE_NAMESPACE=1 VEXO_WINE_OUTER_MNT='mnt:[1]' VEXO_WINEPREFIX="$p" "$wine_sh" --prepare \
        >"$work/out" 2>&1 || rc=$?
    check "$how with a namespace claimed in the environment: runs (exit $rc)" test "$rc" -eq 0
    check "$how ...: this /dev is still the test's own" \
        test -p /dev/ttyS0 -a "$(awk '$5 == "/dev" { id = $1 } END { print id }' /proc/self/mountinfo)" = "$dev_mount"
done

# Under Wine, with the caller's prefix: the program's /dev is the allow-list, by Z:\dev and by
# the root of pid 1 (a process of the run's own), no process outside is in its /proc, and
# another view of /proc shows nothing.
mkdir "$work/procview"
mount --rbind /proc "$work/procview"
allowed="fd full null ptmx pts random shm stderr stdin stdout urandom zero"
win() { { env VEXO_WINEPREFIX="$VEXO_TEST_PREFIX" "$wine_sh" cmd /c "$@" 2>"$work/err" || true; } | tr -d '\r\0' | sort | xargs; }
seen=$(win dir /b 'Z:\dev')
check "Z:\\dev holds the allow-list only ($seen)" test "$seen" = "$allowed"
seen=$(win dir /b 'Z:\proc\1\root\dev')
check "pid 1's /dev is the run's own ($seen)" test "$seen" = "$allowed"
# This test's own process, outside the run, has the /dev of FIFOs; the pid, if the run has one
# of that number, is a process of the run's own.
seen=$(win dir /b "Z:\\proc\\$$\\root\\dev")
check "no process outside the run is in sight (${seen:-none})" test -z "$seen" -o "$seen" = "$allowed"
seen=$(win dir /b "Z:${work//\//\\}\\procview")
check "another view of /proc is covered (${seen:-empty})" test -z "$seen"

[ "$failures" -eq 0 ]
