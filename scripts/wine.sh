#!/usr/bin/env bash
# Runs a Windows console program under Wine, headless and quiet, in a private prefix in which
# no serial port of this machine can be reached.
#   scripts/wine.sh [--com COMn=/dev/pts/N]... PROGRAM.exe [ARGS...]
#   scripts/wine.sh --prepare          makes the prefix ready and checks it, runs nothing
#
# A new prefix maps COM1, COM2, ... to the machine's /dev/ttyS* nodes, and Wine makes those
# links again at every start. So before any program runs, every COM name is hidden with an
# empty value under HKLM\Software\Wine\Ports, which Wine reads instead of looking for devices;
# a program that needs a port gets one of COM200 to COM209, mapped there (and by its
# dosdevices link) to a pseudo-terminal that the caller made, for that run only. The
# prefix's dosdevices/com* links are checked after the prefix starts and again before every
# run; one that leads to anything but a pseudo-terminal stops everything.
#
# The registry alone is not enough: Wine reads COM1 to COM255 from it but still places the
# first serial device it finds under /dev on COM256. So Wine runs in a mount namespace of its
# own whose /dev holds no serial device of the machine: nothing is found, and no path (Z:\dev\
# ttyS0 included) leads to one.
#
# VEXO_WINEPREFIX picks the prefix (default build/windows/wineprefix); it is made on first use.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

die() {
    echo "wine.sh: $*" >&2
    exit 3
}

if [ -z "${VEXO_WINE_NAMESPACE:-}" ]; then
    ns=(unshare --mount --propagation private)
    [ "$(id -u)" -eq 0 ] || ns=(unshare --user --map-root-user --mount --propagation private)
    "${ns[@]}" true 2>/dev/null || die "cannot make a mount namespace to keep the serial devices out; refusing to run"
    VEXO_WINE_UID=$(id -u) VEXO_WINE_NAMESPACE=1 exec "${ns[@]}" "$0" "$@"
fi

# In the namespace: a fresh /dev with everything of the old one but the serial devices.
hide_serial_devices() {
    local old entry name
    old=$(mktemp -d)
    mount --rbind /dev "$old"
    mount -t tmpfs -o mode=755,nosuid vexo-dev /dev
    for entry in "$old"/*; do
        name=${entry##*/}
        case $name in
            ttyS* | ttyUSB* | ttyACM* | ttyAMA* | ttyO* | ttymxc* | rfcomm* | serial | ttyprintk) continue ;;
        esac
        if [ -L "$entry" ]; then
            cp -P "$entry" "/dev/$name"
        elif [ -d "$entry" ]; then
            mkdir "/dev/$name"
            mount --rbind "$entry" "/dev/$name"
        else
            : > "/dev/$name"
            mount --bind "$entry" "/dev/$name"
        fi
    done
    umount -l "$old"
    rmdir "$old"
    local left
    left=$(ls -d /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* 2>/dev/null || true)
    [ -z "$left" ] || die "serial devices still visible: $left"
}
hide_serial_devices
# Wine wants a prefix of the user's own: root's lies in the build tree, another user's in
# that user's home.
if [ -n "${VEXO_WINEPREFIX:-}" ]; then
    export WINEPREFIX=$VEXO_WINEPREFIX
elif [ "${VEXO_WINE_UID:-$(id -u)}" -eq 0 ]; then
    export WINEPREFIX=$root/build/windows/wineprefix
else
    export WINEPREFIX=${HOME:?}/.vexo-wineprefix
fi
export WINEARCH=win64 WINEDEBUG=-all
# No Mono, no Gecko: nothing to download, no dialog to ask about it.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

owned_first=200
owned_last=209
hidden_last=256
marker=$WINEPREFIX/.vexo-ports-hidden

wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=$(command -v wine64 || true)
[ -n "$wine_bin" ] || die "wine64 is not installed (scripts/deps.sh installs it)"
server_bin=/usr/lib/wine/wineserver
[ -x "$server_bin" ] || server_bin=$(command -v wineserver || true)

# Every com* link of the prefix must lead to a pseudo-terminal (or nowhere); a link to a
# serial device of the machine, /dev/ttyS* above all, stops the run.
check_links() {
    local link target resolved bad=0
    [ -d "$WINEPREFIX/dosdevices" ] || return 0
    for link in "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/COM*; do
        [ -L "$link" ] || [ -e "$link" ] || continue
        target=$(readlink "$link" || true)
        resolved=$(readlink -f "$link" || true)
        case "$target|$resolved" in
            /dev/pts/[0-9]*"|"/dev/pts/[0-9]*) continue ;;
        esac
        if [[ "$target" == /dev/ttyS* || "$resolved" == /dev/ttyS* ]]; then
            echo "wine.sh: $link points at the machine's serial port $target; refusing to run" >&2
        else
            echo "wine.sh: $link points at $target, which is no pseudo-terminal of a test; refusing to run" >&2
        fi
        bad=1
    done
    [ "$bad" -eq 0 ] || exit 3
}

# Every COM name the tests do not own is hidden in the registry, the owned ones too while no
# run holds them.
check_registry() {
    local n
    [ -f "$WINEPREFIX/system.reg" ] || die "the prefix has no registry"
    local ports
    ports=$(awk '/^\[Software\\\\Wine\\\\Ports\]/{on=1; next} /^\[/{on=0} on' "$WINEPREFIX/system.reg")
    for n in 1 2 3 4 9 10 99 100 "$owned_first" "$hidden_last"; do
        grep -q "^\"COM$n\"=" <<<"$ports" || die "COM$n is not hidden in $WINEPREFIX; refusing to run"
    done
}

hidden_ports_reg() {
    local n
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for n in $(seq 1 "$hidden_last"); do printf '"COM%d"=""\r\n' "$n"; done
}

prepare() {
    if [ -f "$marker" ]; then
        check_registry
        check_links
        return
    fi
    mkdir -p "$WINEPREFIX"
    # The prefix's first start makes the links to the machine's ports; no program of ours runs
    # until they are hidden and gone.
    "$wine_bin" wineboot -i >/dev/null 2>&1 || die "wineboot failed in $WINEPREFIX"
    "$server_bin" -w
    hidden_ports_reg > "$WINEPREFIX/drive_c/vexo-ports.reg"
    "$wine_bin" reg import 'C:\vexo-ports.reg' >/dev/null 2>&1 || die "cannot hide the COM ports in $WINEPREFIX"
    rm -f "$WINEPREFIX/drive_c/vexo-ports.reg"
    "$server_bin" -k || true
    "$server_bin" -w || true
    rm -f "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/COM*
    # Started again, Wine reads the hidden names and makes no link for them.
    "$wine_bin" wineboot >/dev/null 2>&1 || die "wineboot failed in $WINEPREFIX"
    "$server_bin" -w
    check_registry
    check_links
    touch "$marker"
}

# Wine's server makes the programs' sockets itself, in the network namespace it was started in.
# A server of this prefix started outside ours (by a run outside the loopback-only namespace a
# moment ago) would put this run's sockets there: wait for it to end, and stop if it does not.
own_server_only() {
    local id mine pid other
    id=$(printf 'server-%x-%x' "0x$(stat -c %D "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
    mine=$(readlink /proc/self/ns/net)
    for _ in $(seq 1 150); do
        other=""
        for pid in $(pgrep -x 'wineserver(64)?' || true); do
            [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$id" ]] || continue
            [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$mine" ] || other=$pid
        done
        [ -n "$other" ] || return 0
        sleep 0.1
    done
    die "the Wine server of $WINEPREFIX (pid $other) runs in another network namespace, where this run's sockets would be made; refusing to run"
}

# One preparation at a time; ctest runs several programs at once.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ ! -d "$WINEPREFIX" ] || own_server_only
prepare
flock -u 9

[ "${1:-}" != "--prepare" ] || exit 0

# The ports this run holds: COMn=/dev/pts/N, n from the owned range.
claimed=()
release_ports() {
    local mapping name
    for mapping in "${claimed[@]}"; do
        name=${mapping%%=*}
        rm -f "$WINEPREFIX/dosdevices/${name,,}"
        "$wine_bin" reg add 'HKLM\Software\Wine\Ports' /v "$name" /t REG_SZ /d '' /f >/dev/null 2>&1 || true
    done
}
trap release_ports EXIT
while [ "${1:-}" = "--com" ]; do
    mapping=$2
    shift 2
    name=${mapping%%=*}
    pty=${mapping#*=}
    n=${name#COM}
    [[ "$name" =~ ^COM[0-9]+$ ]] && [ "$n" -ge "$owned_first" ] && [ "$n" -le "$owned_last" ] ||
        die "$name is not one of the tests' own ports COM$owned_first to COM$owned_last"
    [[ "$pty" =~ ^/dev/pts/[0-9]+$ ]] && [ -c "$pty" ] || die "$pty is no pseudo-terminal"
    claimed+=("$mapping")
    "$wine_bin" reg add 'HKLM\Software\Wine\Ports' /v "$name" /t REG_SZ /d "$pty" /f >/dev/null 2>&1 ||
        die "cannot map $name"
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/${name,,}"
done
[ $# -gt 0 ] || die "usage: wine.sh [--com COMn=/dev/pts/N]... PROGRAM.exe [ARGS...]"

check_links
own_server_only
# The program runs as a child, so that a request to end this script (SIGINT or SIGTERM)
# reaches it too, as SIGINT, which Wine turns into the console's Ctrl+C: a console program's
# one way to be asked to stop. (A script started in the background cannot catch SIGINT.)
"$wine_bin" "$@" &
child=$!
trap 'kill -INT "$child" 2>/dev/null || true' INT TERM
status=0
while :; do
    wait "$child" && status=0 || status=$?
    kill -0 "$child" 2>/dev/null || break # a trap ended the wait, not the program
done
exit $status
