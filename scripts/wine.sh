#!/usr/bin/env bash
# Runs a Windows console program under Wine, headless and quiet, in a private prefix in which
# no serial port of this machine can be reached.
#   scripts/wine.sh [--display :N [--dpi DPI]] [--com COMn=/dev/pts/N]... PROGRAM.exe [ARGS...]
#   scripts/wine.sh --prepare          makes the prefix ready and checks it, runs nothing
# Exit status: the program's own, or 125 when the harness refuses to run it or fails before it
# starts (no program of ours uses 125; env and timeout give it for the same reason).
#
# A new prefix maps COM1, COM2, ... to the machine's /dev/ttyS* nodes, and Wine makes those
# links again at every start. So before any program runs, every COM name is hidden with an
# empty value under HKLM\Software\Wine\Ports, which Wine reads instead of looking for devices;
# a program that needs a port gets one of COM200 to COM209, mapped there (and by its
# dosdevices link) to a pseudo-terminal that the caller made, for that run only. A mapping
# that a killed run left behind is released at the next start. The prefix's registry and
# dosdevices/com* links are checked before every run; a COM name not hidden, or a link to
# anything but a pseudo-terminal of this run, stops everything.
#
# The registry alone is not enough: Wine reads COM1 to COM255 from it but still places the
# first serial device it finds under /dev on COM256, and a path (Z:\dev\ttyS0, or the kernel
# console, which may be a serial port) reaches a device whatever the registry says. So Wine
# runs in namespaces of its own: a mount namespace whose /dev holds only the few nodes a
# console program needs (an allow-list: a device unknown here stays out), and a pid namespace
# with its own /proc, so that no /proc/PID/root of a process outside leads back to the
# machine's /dev. Wine's server, the process that opens files for the programs, is started in
# there too, with its socket on a file system of the run's own, so that no server outside can
# serve this run.
#
# Runs on one prefix take turns (each has its own server, and two servers would overwrite each
# other's registry): a run waits while another holds the prefix, so two programs that must run
# at the same time need two prefixes.
#
# VEXO_WINEPREFIX picks the prefix (default build/windows/wineprefix for root, the user's
# ~/.vexo-wineprefix for any other); it is made on first use.
#
# No program sees a display unless --display gives it the local X server :N (by its socket,
# which the namespaces leave in reach; no display over the network). --dpi then sets Wine's DPI
# (LogPixels under HKCU\Control Panel\Desktop) for that run, 96 when not given. Such a run has
# a default prefix of its own (the name with -gui): a test holds a window open as long as it
# drives it, and the console programs' runs need not wait for that.
set -Eeuo pipefail

refused=125
die() {
    echo "wine.sh: $*" >&2
    exit "$refused"
}
trap 'echo "wine.sh: failed at line $LINENO; refusing to run" >&2; exit "$refused"' ERR

owned_first=200
owned_last=209
hidden_last=256

# The prefix's Wine servers (by the folder Wine names after the prefix's device and inode) that
# do not run in mount namespace OURS ("" when none is ours yet), as "PID NAMESPACE" lines.
foreign_servers() {
    local id pid ns
    id=$(printf 'server-%x-%x' "0x$(stat -c %D "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
    for pid in $(pgrep -x 'wineserver(64)?' || true); do
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$id" ]] || continue
        ns=$(readlink "/proc/$pid/ns/mnt" 2>/dev/null || echo unknown)
        [ "$ns" = "$1" ] || echo "$pid $ns"
    done
}

# A server that opens this run's files must see this run's /dev; one of another namespace (a
# run outside the harness a moment ago) may be ending: wait for it a while, then refuse.
no_foreign_server() {
    local other=""
    for _ in $(seq 1 150); do
        other=$(foreign_servers "$1")
        [ -n "$other" ] || return 0
        sleep 0.1
    done
    die "the Wine server of $WINEPREFIX (pid ${other%% *}) runs in another mount namespace (${other#* }), where it would open this run's files; refusing to run"
}

# Waits for the child PID to end and returns its exit status. A trap (a request to stop, handed
# on) ends a wait early, with the trap's status: the wait goes on while the child runs, and the
# status of a child that ended while the trap ran is collected afterwards, not taken as 143.
wait_for() {
    local rc again
    while :; do
        wait "$1" && rc=0 || rc=$?
        kill -0 "$1" 2>/dev/null || break
    done
    again=0
    wait "$1" 2>/dev/null || again=$?
    [ "$again" -eq 127 ] || rc=$again # 127: collected already, by the wait above
    return "$rc"
}

# This is the inner stage when this process is the first of a pid namespace, with a /proc of
# that namespace, and its mount namespace is not the one the outer stage recorded; a variable
# in the environment alone proves nothing.
inside_own_namespaces() {
    [ $$ -eq 1 ] && [ /proc/self -ef /proc/1 ] && [ -n "${VEXO_WINE_OUTER_MNT:-}" ] &&
        [ "$(readlink /proc/self/ns/mnt)" != "$VEXO_WINE_OUTER_MNT" ]
}

if ! inside_own_namespaces; then
    # Wine wants a prefix of the user's own: root's lies in the build tree, another user's in
    # that user's home. Decided here, where the user is still the caller.
    if [ -n "${VEXO_WINEPREFIX:-}" ]; then
        WINEPREFIX=$VEXO_WINEPREFIX
    elif [ "$(id -u)" -eq 0 ]; then
        WINEPREFIX=$(cd "$(dirname "$0")/.." && pwd)/build/windows/wineprefix
    else
        WINEPREFIX=${HOME:?}/.vexo-wineprefix
    fi
    [ "${1:-}" != --display ] || [ -n "${VEXO_WINEPREFIX:-}" ] || WINEPREFIX=$WINEPREFIX-gui
    export WINEPREFIX
    ns=(unshare --mount --propagation private --pid --fork --mount-proc --kill-child)
    [ "$(id -u)" -eq 0 ] || ns=(unshare --user --map-root-user "${ns[@]:1}")
    "${ns[@]}" true 2>/dev/null || die "cannot make the namespaces that keep the serial devices out; refusing to run"

    # One run at a time on a prefix: the lock is held until the run's namespaces are gone.
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    [ ! -d "$WINEPREFIX" ] || no_foreign_server ""

    # unshare's own process ignores SIGINT and SIGTERM while it waits: a request to stop goes
    # to the inner stage, which hands it on to the program. Should this script be killed,
    # unshare and everything inside go with it.
    VEXO_WINE_OUTER_MNT=$(readlink /proc/self/ns/mnt) setpriv --pdeathsig KILL "${ns[@]}" "$0" "$@" &
    child=$!
    trap 'pgrep -P "$child" | xargs -r kill -TERM 2>/dev/null || true' INT TERM
    status=0
    wait_for "$child" || status=$?
    exit "$status"
fi

# The inner stage. Nothing mounted here may reach the caller's namespace. The outer stage
# holds the prefix's lock until this stage and all it started are gone.
mount --make-rprivate /
exec 9>&-
unset VEXO_WINE_OUTER_MNT
program="" program_name="" display=""
# shellcheck disable=SC2317 # called by the trap below
stop() {
    [ -n "$program" ] || exit 143
    kill -INT "$program" 2>/dev/null || true
    # A program with windows has no console for that Ctrl+C: it is asked as Windows asks it
    # ("End task": WM_CLOSE to its windows), and ended when it has not gone within 10 s.
    if [ -n "$display" ]; then
        "$wine_bin" taskkill /im "$program_name" >/dev/null 2>&1 || true
        (sleep 10 && kill -0 "$program" 2>/dev/null && : >"$TMPDIR/vexo-ended-by-deadline" &&
            echo "wine.sh: $program_name had not ended 10 s after End task; ending it" >&2 &&
            kill -KILL "$program" 2>/dev/null) &
    fi
}
trap stop INT TERM

# A new /dev from an allow-list.
allowed_dev="fd full null ptmx pts random shm stderr stdin stdout urandom zero"
make_dev() {
    local old name
    old=$(mktemp -d)
    mount --rbind /dev "$old"
    mount -t tmpfs -o mode=755,nosuid,noexec vexo-dev /dev
    for name in null zero full random urandom ptmx; do
        [ -c "$old/$name" ] || die "/dev/$name is no character device"
        : >"/dev/$name"
        mount --bind "$old/$name" "/dev/$name"
    done
    # The same pseudo-terminals as the caller's: a mapped COM port leads to one of them.
    mkdir /dev/pts /dev/shm
    mount --rbind "$old/pts" /dev/pts
    umount -l "$old"
    rmdir "$old"
    mount -t tmpfs -o mode=1777,nosuid,nodev vexo-shm /dev/shm
    ln -s /proc/self/fd /dev/fd
    ln -s /proc/self/fd/0 /dev/stdin
    ln -s /proc/self/fd/1 /dev/stdout
    ln -s /proc/self/fd/2 /dev/stderr
    [ "$(cd /dev && echo *)" = "$allowed_dev" ] || die "/dev holds $(cd /dev && echo *), not only $allowed_dev"
}

# Any other view of the machine's processes or devices (a proc or devtmpfs, or a part of one,
# mounted elsewhere) is covered: a folder by an empty one, a node by /dev/null.
cover_other_views() {
    local mp
    while read -r mp _; do
        mp=$(printf '%b' "$mp")
        case $mp in
            /proc | /proc/* | /dev | /dev/*) continue ;;
        esac
        if [ -d "$mp" ]; then
            mount -t tmpfs -o ro,mode=755,size=4k vexo-hidden "$mp"
        else
            mount --bind /dev/null "$mp"
        fi
    done < <(awk '{ for (i = 7; $i != "-"; i++) {} if ($(i + 1) == "proc" || $(i + 1) == "devtmpfs") print $5, $(i + 1) }' /proc/self/mountinfo)
}

make_dev
cover_other_views
# Wine's server keeps its socket under TMPDIR unless /run/user/UID exists: both are the run's own.
[ ! -d /run/user ] || mount -t tmpfs -o mode=755,size=4k vexo-run-user /run/user
export TMPDIR=/dev/shm
export WINEARCH=win64 WINEDEBUG=-all
# No Mono, no Gecko: nothing to download, no dialog to ask about it.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

marker=$WINEPREFIX/.vexo-ports-hidden
wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin=$(command -v wine64 || true)
[ -n "$wine_bin" ] || die "wine64 is not installed (scripts/deps.sh installs it)"
server_bin=/usr/lib/wine/wineserver
[ -x "$server_bin" ] || server_bin=$(command -v wineserver || true)

# The values under HKLM\Software\Wine\Ports in the prefix's registry file, as NAME=VALUE lines.
ports_section() {
    awk '/^\[Software\\\\Wine\\\\Ports\]/ { on = 1; next } /^\[/ { on = 0 }
         on && /^"[^"]*"="/ { v = $0; sub(/^"/, "", v); n = v; sub(/".*/, "", n); sub(/^[^"]*"="/, "", v); sub(/"[[:space:]]*$/, "", v); print n "=" v }' \
        "$WINEPREFIX/system.reg"
}

# Sets Ports values in the registry file (NAME=VALUE ...). Only while no server of the prefix
# runs: a running one keeps its own copy and writes it back when it ends.
set_ports() {
    local tmp
    tmp=$(mktemp "$WINEPREFIX/.system.reg.XXXXXX")
    awk -v pairs="$*" 'BEGIN { n = split(pairs, p, " "); for (i = 1; i <= n; i++) { k = p[i]; sub(/=.*/, "", k); v = p[i]; sub(/^[^=]*=/, "", v); set[k] = v } }
         /^\[Software\\\\Wine\\\\Ports\]/ { on = 1; print; next } /^\[/ { on = 0 }
         on && match($0, /^"[^"]*"=/) { k = substr($0, 2, RLENGTH - 3); if (k in set) { print "\"" k "\"=\"" set[k] "\""; next } }
         { print }' "$WINEPREFIX/system.reg" >"$tmp"
    chmod --reference="$WINEPREFIX/system.reg" "$tmp"
    mv -f "$tmp" "$WINEPREFIX/system.reg"
}

# The tests' own ports are free at the start of a run: a mapping or link there was left by a
# run that was killed before it could release it, and the pseudo-terminal it named may now
# be anybody's.
release_stale_ports() {
    local n link target stale=()
    for n in $(seq "$owned_first" "$owned_last"); do
        link=$WINEPREFIX/dosdevices/com$n
        target=$(readlink "$link" 2>/dev/null || true)
        if [[ "$target" == /dev/pts/* ]]; then
            rm -f "$link"
            echo "wine.sh: released COM$n, which a killed run left linked to $target" >&2
        fi
    done
    while IFS='=' read -r name value; do
        n=${name#COM}
        [[ "$name" =~ ^COM[0-9]+$ && "$n" -ge "$owned_first" && "$n" -le "$owned_last" && "$value" == /dev/pts/* ]] || continue
        stale+=("$name=")
        echo "wine.sh: released $name, which a killed run left mapped to $value" >&2
    done < <(ports_section)
    [ ${#stale[@]} -eq 0 ] || set_ports "${stale[@]}"
}

# Every COM name from 1 to 256 must be hidden (an empty value) while no run holds it.
check_registry() {
    [ -f "$WINEPREFIX/system.reg" ] || die "the prefix has no registry"
    local bad
    bad=$(ports_section | awk -F= -v last="$hidden_last" '$2 == "" { hidden[toupper($1)] = 1 } $2 != "" { mapped[toupper($1)] = $2 }
        END { for (n = 1; n <= last; n++) if (!(("COM" n) in hidden)) { print "COM" n ((("COM" n) in mapped) ? " (mapped to " mapped["COM" n] ")" : ""); exit } }')
    [ -z "$bad" ] || die "$bad is not hidden in $WINEPREFIX; refusing to run"
}

# The only com* links allowed are this run's own, each to the pseudo-terminal it was given; a
# link to a serial device of the machine, /dev/ttyS* above all, stops the run.
check_links() {
    local link target name mapping ok bad=0
    [ -d "$WINEPREFIX/dosdevices" ] || return 0
    for link in "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/COM*; do
        [ -L "$link" ] || [ -e "$link" ] || continue
        target=$(readlink "$link" || true)
        name=${link##*/}
        ok=0
        for mapping in "${claimed[@]}"; do
            [ "${mapping,,}" != "$name=$target" ] || ok=1
        done
        [ "$ok" -eq 0 ] || continue
        if [[ "$target" == /dev/ttyS* || "$(readlink -f "$link" || true)" == /dev/ttyS* ]]; then
            echo "wine.sh: $link points at the machine's serial port $target; refusing to run" >&2
        else
            echo "wine.sh: $link points at $target, which is no pseudo-terminal of this run; refusing to run" >&2
        fi
        bad=1
    done
    [ "$bad" -eq 0 ] || exit "$refused"
}

hidden_ports_reg() {
    local n
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for n in $(seq 1 "$hidden_last"); do printf '"COM%d"=""\r\n' "$n"; done
}

prepare() {
    [ ! -f "$marker" ] || return 0
    mkdir -p "$WINEPREFIX"
    # The prefix's first start would link the machine's ports; none is in this /dev, and no
    # program of ours runs until every name is hidden.
    "$wine_bin" wineboot -i >/dev/null 2>&1 || die "wineboot failed in $WINEPREFIX"
    "$server_bin" -w
    hidden_ports_reg >"$WINEPREFIX/drive_c/vexo-ports.reg"
    "$wine_bin" reg import 'C:\vexo-ports.reg' >/dev/null 2>&1 || die "cannot hide the COM ports in $WINEPREFIX"
    rm -f "$WINEPREFIX/drive_c/vexo-ports.reg"
    "$server_bin" -k || true
    "$server_bin" -w || true
    rm -f "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/COM*
    touch "$marker"
}

# Ends the run's server before the namespace ends it without a word: it writes the registry
# as it ends, and only then are the run's ports released in the file.
# shellcheck disable=SC2317 # called when the run ends
end_server() {
    timeout 30 "$server_bin" -w 2>/dev/null && return 0
    "$server_bin" -k 2>/dev/null || true
    timeout 10 "$server_bin" -w 2>/dev/null || true
}

claimed=()
# shellcheck disable=SC2317 # the EXIT trap
finish() {
    local mapping name free=()
    [ -z "$program" ] || end_server
    [ ${#claimed[@]} -gt 0 ] || return 0
    for mapping in "${claimed[@]}"; do
        name=${mapping%%=*}
        rm -f "$WINEPREFIX/dosdevices/${name,,}"
        free+=("$name=")
    done
    set_ports "${free[@]}"
}

prepare
release_stale_ports
check_registry
check_links
[ "${1:-}" != "--prepare" ] || exit 0

# The display and DPI of a program with windows.
dpi=""
if [ "${1:-}" = --display ]; then
    display=${2:-}
    shift 2 || die "--display needs :N"
    [[ "$display" =~ ^:[0-9]+$ ]] || die "$display is no local X display (:N)"
    dpi=96
    if [ "${1:-}" = --dpi ]; then
        dpi=${2:-}
        shift 2 || die "--dpi needs a number"
        if ! [[ "$dpi" =~ ^[0-9]+$ && "$dpi" -ge 96 && "$dpi" -le 480 ]]; then
            die "--dpi $dpi is not 96 to 480"
        fi
    fi
fi

# The ports this run holds: COMn=/dev/pts/N, n from the owned range.
trap finish EXIT
mappings=()
while [ "${1:-}" = "--com" ]; do
    mapping=${2:-}
    shift 2 || die "--com needs COMn=/dev/pts/N"
    name=${mapping%%=*}
    pty=${mapping#*=}
    n=${name#COM}
    if ! [[ "$name" =~ ^COM[0-9]+$ && "$n" -ge "$owned_first" && "$n" -le "$owned_last" ]]; then
        die "$name is not one of the tests' own ports COM$owned_first to COM$owned_last"
    fi
    if ! [[ "$pty" =~ ^/dev/pts/[0-9]+$ && -c "$pty" ]]; then
        die "$pty is no pseudo-terminal"
    fi
    mappings+=("$mapping")
done
[ $# -gt 0 ] || die "usage: wine.sh [--com COMn=/dev/pts/N]... PROGRAM.exe [ARGS...]"
if [ ${#mappings[@]} -gt 0 ]; then
    claimed=("${mappings[@]}")
    set_ports "${claimed[@]}"
    for mapping in "${claimed[@]}"; do
        name=${mapping%%=*}
        ln -sfn "${mapping#*=}" "$WINEPREFIX/dosdevices/${name,,}"
    done
fi

check_links
no_foreign_server "$(readlink /proc/self/ns/mnt)"
if [ -n "$display" ]; then
    # Set with this run's own server, which every process of the run asks; it is started first
    # to stay a few seconds after its last client, so that the program does not reach it while
    # it ends after reg.
    "$server_bin" -p3
    "$wine_bin" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
        die "cannot set the DPI in $WINEPREFIX"
    export DISPLAY=$display
fi
# The program runs as a child, so that a request to end this script (SIGINT or SIGTERM)
# reaches it too, as SIGINT, which Wine turns into the console's Ctrl+C: a console program's
# one way to be asked to stop. (A script started in the background cannot catch SIGINT.)
program_name=${1##*[/\\]}
"$wine_bin" "$@" &
program=$!
status=0
wait_for "$program" || status=$?
# Wine's server kills (SIGKILL) a process that is still there half a second after its last
# thread ended: the program had ended, but its exit status is lost. Said, so that a caller that
# checks the status knows what happened.
if [ "$status" -eq 137 ] && [ ! -e "$TMPDIR/vexo-ended-by-deadline" ]; then
    echo "wine.sh: $program_name was ended by SIGKILL, which this run did not send (Wine's server sends it to a process that is slow to go once it has ended); its exit status is lost" >&2
fi
exit $status
