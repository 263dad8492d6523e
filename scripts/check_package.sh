#!/usr/bin/env bash
# Builds the Debian package and checks it with the tools Debian checks its own packages with,
# then unpacks it into a temporary root and starts every program in it. Each failure is
# reported and makes the exit status 1; the package's contents and lintian's output are printed.
#   scripts/check_package.sh            builds it with scripts/package.sh first
#   scripts/check_package.sh FILE.deb   checks FILE.deb as it is
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

for cmd in lintian desktop-file-validate appstreamcli man dpkg-deb Xvfb xdotool; do
    command -v "$cmd" >/dev/null || { echo "check_package.sh: $cmd is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

status=0
fail() { echo "FAIL: $*"; status=1; }

version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "check_package.sh: no project version in CMakeLists.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
if [ $# -ge 1 ]; then
    deb=$1
else
    # Building the package must leave the system as it was and must not need the network: it
    # runs where only loopback exists, and the record of installed packages must not change.
    before=$(cat /var/lib/dpkg/status /var/lib/dpkg/info/*.list 2>/dev/null | sha256sum)
    scripts/isolated.sh scripts/package.sh >/dev/null || { echo "FAIL: scripts/package.sh"; exit 1; }
    after=$(cat /var/lib/dpkg/status /var/lib/dpkg/info/*.list 2>/dev/null | sha256sum)
    [ "$before" = "$after" ] || fail "building the package changed the installed packages"
    deb=build/package/vexo-test_${version}_${arch}.deb
fi
[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }
echo "== $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not the project's $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "the package is not for $arch"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6 (>=' || fail "no versioned Depends on Qt: $(dpkg-deb -f "$deb" Depends)"

work=$(mktemp -d)
vexo_work=$work
vexo_cleanup_trap
chmod 755 "$work"
cp "$deb" "$work/package.deb"
chmod 644 "$work/package.deb"

echo "== dpkg -c"
dpkg -c "$deb" | tee "$work/contents" | sed 's/^/  /'
# Everything under /usr: no /etc, /opt, /usr/local, no configuration files to remove by hand,
# and no maintainer scripts, so that dpkg removes all of it.
outside=$(awk '{print $6}' "$work/contents" | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside" ] || fail "installed outside /usr: $outside"
! awk '{print $6}' "$work/contents" | grep -q '^\./usr/local' || fail "installed into /usr/local"
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
extra=$(find "$work/control" -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -v -x -e control -e md5sums || true)
[ -z "$extra" ] || fail "control files besides control and md5sums: $extra"

# Lintian does not want to run as root; uid 65534 reads the copy in the open folder.
echo "== lintian"
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work")
if "${as_user[@]}" lintian --fail-on error,warning --info --display-info --pedantic "$work/package.deb" >"$work/lintian.log" 2>&1; then
    echo "  (no errors, no warnings$( [ -s "$work/lintian.log" ] && echo '; notes below'))"
else
    fail "lintian"
fi
sed 's/^/  /' "$work/lintian.log"

root=$work/root
dpkg -x "$deb" "$root"
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "unpacked outside /usr: $outside"

programs=()
for p in "$root"/usr/bin/*; do [ -e "$p" ] && programs+=("$(basename "$p")"); done
[ ${#programs[@]} -gt 0 ] || fail "no programs in usr/bin"
echo "== programs: ${programs[*]}"

# Menu entries: valid, each starting a program of the package, with its icon at every size a
# menu asks for.
desktops=("$root"/usr/share/applications/*.desktop)
[ -e "${desktops[0]}" ] || fail "no desktop entry"
windows=()
for d in "${desktops[@]}"; do
    [ -e "$d" ] || continue
    name=$(basename "$d")
    if ! out=$(desktop-file-validate "$d" 2>&1) || [ -n "$out" ]; then fail "desktop-file-validate $name: $out"; fi
    exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
    [ -x "$root/usr/bin/$exe" ] || fail "$name starts $exe, which the package does not hold"
    windows+=("$exe")
    icon=$(sed -n 's/^Icon=//p' "$d")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$name: no scalable icon $icon"
    for size in 16 22 24 32 48 64 128 256; do
        png=$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
        if [ ! -f "$png" ]; then
            fail "$name: no ${size}x$size icon $icon"
        elif ! file -b "$png" | grep -q "^PNG image data, $size x $size,"; then
            fail "$name: ${size}x$size/apps/$icon.png is $(file -b "$png")"
        fi
    done
    echo "  $name: valid, starts $exe, icon $icon"
done

# AppStream: valid without the network, infos counted as failures too, each naming a menu entry of the package.
metainfos=("$root"/usr/share/metainfo/*.metainfo.xml)
[ -e "${metainfos[0]}" ] || fail "no metainfo"
[ ${#metainfos[@]} -eq ${#desktops[@]} ] || fail "${#desktops[@]} desktop entries but ${#metainfos[@]} metainfo files"
for m in "${metainfos[@]}"; do
    [ -e "$m" ] || continue
    name=$(basename "$m")
    appstreamcli validate --no-net --strict --no-color "$m" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate $name: $(cat "$work/appstream.log")"
    launchable=$(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' "$m")
    if [ -z "$launchable" ] || [ ! -f "$root/usr/share/applications/$launchable" ]; then
        fail "$name: its launchable '$launchable' is not in the package"
    fi
    grep -q "<release version=\"$version\"" "$m" || fail "$name: no release $version"
    echo "  $name: valid, launches $launchable"
done

# Manual pages: one for each program, read by man without a warning.
for p in "${programs[@]}"; do
    [ -f "$root/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done
for page in "$root"/usr/share/man/man1/*; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man $(basename "$page") failed"
    [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
done
echo "  manual pages: $(cd "$root/usr/share/man/man1" && echo *)"

export PATH=$root/usr/bin:$PATH
# Shell completion: each file completes its program's options, "--he" to "--help" alone, and
# "-" to nothing but the options its help lists (no word of a description, such as "-terminal"
# of "pseudo-terminal").
complete_words() {
    bash -c '. "$1"; f=$(complete -p "$2" | sed -n "s/.* -F \([^ ]*\) .*/\1/p");
        COMP_WORDS=("$2" "$3"); COMP_CWORD=1; "$f" "$2" "$3" "$2"; printf "%s\n" "${COMPREPLY[@]}"' \
        sh "$@" 2>&1 || true
}
for c in "$root"/usr/share/bash-completion/completions/*; do
    [ -e "$c" ] || continue
    p=$(basename "$c")
    got=$(complete_words "$c" "$p" --he)
    [ "$got" = "--help" ] || fail "completion of '$p --he' gave '$got'"
    env -u DISPLAY "$p" --help >"$work/help" 2>&1 || true
    n=0
    for w in $(complete_words "$c" "$p" -); do
        n=$((n + 1))
        grep -qE -- "^ +(-[^ ]*[, ]+)*$w([ ,=]|$)" "$work/help" || fail "completion of '$p -' offers '$w', not an option of its help"
    done
    [ $n -ge 2 ] || fail "completion of '$p -' offers $n words"
    echo "  completion: $p ($n options)"
done
[ -x "$root/usr/bin/vexo-board" ] && [ ! -f "$root/usr/share/bash-completion/completions/vexo-board" ] &&
    fail "no completion for vexo-board"

# The programs as their users start them: as root and, where this runs as root, as an ordinary
# user (uid 65534), each with a home and a settings folder of its own whose link points at the
# package's own simulator on loopback.
vexo_start_xvfb "$work" || { fail "Xvfb did not start"; exit 1; }
unset WAYLAND_DISPLAY
vexo_start_board "$root/usr/bin/vexo-board" "$work/board.log" || fail "the packaged vexo-board did not start"

# start_programs LABEL [COMMAND PREFIX...]
start_programs() {
    local label=$1 p first exe pid rc
    shift
    local home=$work/home-$label
    mkdir -m 700 "$home" "$home/config" "$home/runtime"
    vexo_loopback_ini "${board_port:-9}" >"$home/config/vexo-test.ini"
    [ "$label" = root ] || chown -R 65534:65534 "$home"
    local as=("$@") env=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime")

    # Every program answers --version with the project's version, and --help, with no display.
    for p in "${programs[@]}"; do
        first=$("${as[@]}" env -u DISPLAY -u QT_QPA_PLATFORM "${env[@]}" timeout 10 "$p" --version 2>"$work/stderr" | head -n1) || true
        [[ $first == *" $version" || $first == "$version" ]] ||
            fail "$label: $p --version: '$first' $(head -c 300 "$work/stderr")"
        "${as[@]}" env -u DISPLAY -u QT_QPA_PLATFORM "${env[@]}" timeout 10 "$p" --help >/dev/null 2>"$work/stderr" ||
            fail "$label: $p --help: $(head -c 300 "$work/stderr")"
    done
    echo "  $label: --version and --help of each program answered"

    # Each menu entry's program opens its window on the X server and keeps it for a second.
    for exe in "${windows[@]}"; do
        "${as[@]}" env "${env[@]}" QT_QPA_PLATFORM=xcb "$exe" >"$work/$exe.log" 2>&1 &
        pid=$!
        pids+=("$pid")
        if ! vexo_window_of "$pid" >/dev/null; then
            fail "$label: $exe showed no window: $(tail -n 5 "$work/$exe.log")"
        else
            sleep 1
            kill -0 "$pid" 2>/dev/null || fail "$label: $exe ended within a second of showing its window"
        fi
        kill -TERM "$pid" 2>/dev/null || true
        rc=0
        wait "$pid" || rc=$?
        [ $rc -eq 0 ] || [ $rc -eq 143 ] || fail "$label: $exe ended with status $rc: $(tail -n 5 "$work/$exe.log")"
        echo "  $label: $exe showed its window for a second"
    done
}
start_programs "$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
    start_programs uid65534 setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all
fi

if [ $status -eq 0 ]; then
    echo "package checks: passed ($deb)"
else
    echo "package checks: FAILED"
fi
exit $status
