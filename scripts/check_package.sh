#!/usr/bin/env bash
# Builds the Debian packages and checks them with the tools Debian checks its own packages with,
# then unpacks them into a temporary root and starts every program in it, runs the package's
# autopkgtest against that root, and runs vexo-cli from a root that holds only it and its
# dependencies. Each failure is reported and makes the exit status 1; the packages' contents
# and dependencies and lintian's output are printed.
#   scripts/check_package.sh         builds them with scripts/package.sh first
#   scripts/check_package.sh DIR     checks the packages in DIR as they are (a .changes and its files)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

for cmd in lintian desktop-file-validate appstreamcli man dpkg-deb dpkg-parsechangelog Xvfb xdotool readelf; do
    command -v "$cmd" >/dev/null || { echo "check_package.sh: $cmd is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

status=0
fail() { echo "FAIL: $*"; status=1; }

version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "check_package.sh: no project version in CMakeLists.txt" >&2; exit 1; }
[ "$(dpkg-parsechangelog -S Version)" = "$version" ] || fail "debian/changelog is not for version $version"
arch=$(dpkg --print-architecture)
if [ $# -ge 1 ]; then
    dir=$1
else
    # Building the packages must leave the system as it was and must not need the network: it
    # runs where only loopback exists, and the record of installed packages must not change.
    before=$(cat /var/lib/dpkg/status /var/lib/dpkg/info/*.list 2>/dev/null | sha256sum)
    SECONDS=0
    scripts/isolated.sh scripts/package.sh >/dev/null || { echo "FAIL: scripts/package.sh"; exit 1; }
    echo "== scripts/package.sh: ${SECONDS}s"
    after=$(cat /var/lib/dpkg/status /var/lib/dpkg/info/*.list 2>/dev/null | sha256sum)
    [ "$before" = "$after" ] || fail "building the packages changed the installed packages"
    dir=build/package
fi
changes=$dir/vexo-test_${version}_$arch.changes
[ -f "$changes" ] || { echo "FAIL: no $changes"; exit 1; }
[ -f "$dir/vexo-test_$version.dsc" ] || fail "no source package vexo-test_$version.dsc"
binaries=(vexo-cli vexo-test vexo-monitor)

work=$(mktemp -d)
vexo_work=$work
vexo_cleanup_trap
chmod 755 "$work"
cp "$dir"/* "$work/"
chmod 644 "$work"/*
mkdir "$work/control"
for p in "${binaries[@]}" "${binaries[@]/%/-dbgsym}"; do
    deb=$work/${p}_${version}_$arch.deb
    if [ ! -f "$deb" ]; then
        fail "no package $p"
        continue
    fi
    echo "== $p: dpkg -c"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$p: its version is not the project's $version"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$p: not for $arch"
    dpkg -c "$deb" | tee "$work/contents" | sed 's/^/  /'
    dpkg-deb -f "$deb" Depends Recommends Static-Built-Using | sed 's/^/  /'
    # Everything under /usr: no /etc, /opt, /usr/local, no configuration files to remove by
    # hand, and no maintainer scripts, so that dpkg removes all of it.
    outside=$(awk '{print $6}' "$work/contents" | grep -v -e '^\./$' -e '^\./usr/' || true)
    [ -z "$outside" ] || fail "$p: installed outside /usr: $outside"
    ! awk '{print $6}' "$work/contents" | grep -q '^\./usr/local' || fail "$p: installed into /usr/local"
    rm -rf "$work/control"/*
    dpkg-deb -e "$deb" "$work/control"
    extra=$(find "$work/control" -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -v -x -e control -e md5sums || true)
    [ -z "$extra" ] || fail "$p: control files besides control and md5sums: $extra"
done
# The command line and its simulator need the C and C++ runtimes only; the windows need Qt and
# recommend the command line, whose simulator lets them be tried without a board.
cli=$work/vexo-cli_${version}_$arch.deb
! dpkg-deb -f "$cli" Depends | grep -qi qt || fail "vexo-cli depends on Qt: $(dpkg-deb -f "$cli" Depends)"
dpkg-deb -f "$cli" Static-Built-Using | grep -q '^cli11 (= ' || fail "vexo-cli: no Static-Built-Using of CLI11"
for p in vexo-test vexo-monitor; do
    deb=$work/${p}_${version}_$arch.deb
    dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6 (>=' || fail "$p: no versioned Depends on Qt: $(dpkg-deb -f "$deb" Depends)"
    [ "$(dpkg-deb -f "$deb" Recommends)" = vexo-cli ] || fail "$p does not recommend vexo-cli"
done

# Lintian does not want to run as root; uid 65534 reads the copies in the open folder. Its
# Debian 12 version predates the Static-Built-Using field (Debian Policy 4.7), which dpkg
# knows: that tag alone is let through.
echo "== lintian $(basename "$changes")"
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work")
"${as_user[@]}" lintian --info --display-info --pedantic "$work/$(basename "$changes")" >"$work/lintian.log" 2>&1 ||
    fail "lintian did not run: $(tail -n 5 "$work/lintian.log")"
grep -E '^[EW]: ' "$work/lintian.log" | grep -vE '^W: vexo-cli(-dbgsym)?: unknown-field Static-Built-Using$' >"$work/lintian.bad" || true
if [ -s "$work/lintian.bad" ]; then
    fail "lintian: $(cat "$work/lintian.bad")"
else
    echo "  (no errors, no warnings but the known field$( grep -q '^[IPX]: ' "$work/lintian.log" && echo '; notes below'))"
fi
sed 's/^/  /' "$work/lintian.log"

root=$work/root
for p in "${binaries[@]}"; do dpkg -x "$work/${p}_${version}_$arch.deb" "$root"; done
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "unpacked outside /usr: $outside"

programs=()
for p in "$root"/usr/bin/*; do [ -e "$p" ] && programs+=("$(basename "$p")"); done
[ ${#programs[@]} -eq 4 ] || fail "not four programs in usr/bin: ${programs[*]}"
echo "== programs: ${programs[*]}"

# Menu entries: valid, each starting a program of the package, with its icon at every size a
# menu asks for.
desktops=("$root"/usr/share/applications/*.desktop)
[ -e "${desktops[0]}" ] || fail "no desktop entry"
for d in "${desktops[@]}"; do
    [ -e "$d" ] || continue
    name=$(basename "$d")
    if ! out=$(desktop-file-validate "$d" 2>&1) || [ -n "$out" ]; then fail "desktop-file-validate $name: $out"; fi
    for key in 'GenericName' 'Name\[de\]' 'Name\[it\]' 'GenericName\[de\]' 'GenericName\[it\]'; do
        grep -q "^$key=" "$d" || fail "$name: no $key"
    done
    exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
    [ -x "$root/usr/bin/$exe" ] || fail "$name starts $exe, which the package does not hold"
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

# AppStream: valid without the network, infos counted as failures too, with release notes; each
# window's component naming a menu entry of the packages, and every program provided by one
# component, so that a software centre finds the package that holds it.
metainfos=("$root"/usr/share/metainfo/*.metainfo.xml)
[ -e "${metainfos[0]}" ] || fail "no metainfo"
provided=()
for m in "${metainfos[@]}"; do
    [ -e "$m" ] || continue
    name=$(basename "$m")
    appstreamcli validate --no-net --strict --no-color "$m" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate $name: $(cat "$work/appstream.log")"
    launchable=$(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' "$m")
    if grep -q '<component type="desktop-application">' "$m" &&
        { [ -z "$launchable" ] || [ ! -f "$root/usr/share/applications/$launchable" ]; }; then
        fail "$name: its launchable '$launchable' is not in the packages"
    fi
    grep -q '<project_license>MIT</project_license>' "$m" || fail "$name: no MIT project licence"
    tr -d '\n' <"$m" | grep -q "<release version=\"$version\"[^>]*> *<description>" ||
        fail "$name: no release $version with notes"
    mapfile -t -O ${#provided[@]} provided < <(sed -n 's/.*<binary>\(.*\)<\/binary>.*/\1/p' "$m")
    echo "  $name: valid${launchable:+, launches $launchable}"
done
[ "$(printf '%s\n' "${provided[@]}" | sort | tr '\n' ' ')" = "$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')" ] ||
    fail "the metainfo provides ${provided[*]}, the packages hold ${programs[*]}"

# Manual pages: one for each program, read by man without a warning.
for p in "${programs[@]}"; do
    [ -f "$root/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done
for page in "$root"/usr/share/man/man1/*; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man $(basename "$page") failed"
    [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
done
# A command's own options stand under it, deeper than the commands, not as the program's.
page=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/vexo-cli.1.gz" 2>/dev/null)
command_at=$(sed -n 's/^\( *\)monitor \[.*/\1/p' <<<"$page" | head -n1 | wc -c)
option_at=$(sed -n 's/^\( *\)--interval MS$/\1/p' <<<"$page" | head -n1 | wc -c)
if [ "$command_at" -le 1 ] || [ "$option_at" -le "$command_at" ]; then
    fail "man vexo-cli: monitor's --interval (column $option_at) is not under monitor (column $command_at)"
fi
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
}
# The package's autopkgtest (debian/tests/control) as autopkgtest runs each test: from the source
# tree, with its own AUTOPKGTEST_TMP, the programs found on PATH, here the unpacked root's (the
# null runner of autopkgtest would install the packages into this system, which building and
# checking them must leave as it was); status 77 is a skip where the test allows one.
# run_autopkgtest LABEL [COMMAND PREFIX...]
run_autopkgtest() {
    local label=$1 name restrictions tests tmp rc
    shift
    while IFS='|' read -r tests restrictions; do
        for name in $tests; do
            tmp=$(mktemp -d -p "$work" "autopkgtest-$name.XXXXXX")
            [ "$label" = root ] || chown 65534:65534 "$tmp"
            rc=0
            "$@" env PATH="$root/usr/bin:$PATH" AUTOPKGTEST_TMP="$tmp" \
                VEXO_EXAMPLES="$root/usr/share/doc/vexo-cli/examples" "debian/tests/$name" >"$tmp.log" 2>&1 || rc=$?
            if [ $rc -eq 0 ]; then
                echo "  $label: $name PASS ($(tail -n 1 "$tmp.log"))"
            elif [ $rc -eq 77 ] && [[ $restrictions == *skippable* ]]; then
                echo "  $label: $name SKIP ($(tail -n 1 "$tmp.log"))"
            else
                fail "$label: autopkgtest $name: status $rc: $(tail -n 20 "$tmp.log")"
            fi
        done
    done < <(awk '/^Tests:/ { sub(/^Tests: */, ""); t = $0 } /^Restrictions:/ { sub(/^Restrictions: */, ""); r = $0 }
                  /^$/ { if (t != "") print t "|" r; t = r = "" } END { if (t != "") print t "|" r }' debian/tests/control)
}

start_programs "$(id -un)"
echo "== autopkgtest (debian/tests) against the unpacked packages"
run_autopkgtest "$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
    start_programs uid65534 setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all
    run_autopkgtest uid65534 setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all
fi

# vexo-cli on a machine without Qt: a root that holds vexo-cli and the packages it depends on
# (their files as this system has them), and nothing else. Its programs name no Qt library, run
# there, and talk to each other over loopback; a window's program, planted there, cannot start.
echo "== vexo-cli alone"
cliroot=$work/cliroot
mkdir -p "$cliroot/usr/bin" "$cliroot/usr/lib" "$cliroot/usr/lib64"
for d in bin lib lib64; do ln -s "usr/$d" "$cliroot/$d"; done
dpkg -x "$cli" "$cliroot"
deps_of() { sed 's/([^)]*)//g; s/|[^,]*//g; s/:any//g; s/,/\n/g' | tr -d ' ' | grep -v '^$' || true; }
queue=$(dpkg-deb -f "$cli" Depends Pre-Depends | sed 's/^[A-Za-z-]*: //' | deps_of)
closure=" "
while [ -n "$queue" ]; do
    next=""
    for p in $queue; do
        [[ $closure == *" $p "* ]] && continue
        closure+="$p "
        next+=" $(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$p" | deps_of | tr '\n' ' ')"
    done
    queue=$next
done
echo "  the root holds vexo-cli and:$closure"
# shellcheck disable=SC2086 # one package name a word
dpkg-query -L $closure | while read -r f; do if [ -L "$f" ] || [ -f "$f" ]; then echo "${f#/}"; fi; done |
    tar -C / --no-recursion -cf - -T - | tar -C "$cliroot" -xf -
for p in vexo-cli vexo-board; do
    needed=$(readelf -d "$cliroot/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    echo "  $p needs: $needed"
    [[ $needed != *Qt* ]] || fail "$p needs Qt: $needed"
    ! ldd "$cliroot/usr/bin/$p" | grep -i qt || fail "$p loads Qt"
done
if [ "$(id -u)" -eq 0 ]; then
    in_root=(env -i HOME=/nonexistent PATH=/usr/bin "$(command -v chroot)" "$cliroot")
    got=$("${in_root[@]}" /usr/bin/vexo-cli --version 2>&1) || true
    [ "$got" = "vexo-cli $version" ] || fail "vexo-cli --version in the root without Qt: $got"
    cp "$root/usr/bin/vexo-test" "$cliroot/vexo-test"
    if "${in_root[@]}" /vexo-test --version >"$work/planted.log" 2>&1 || ! grep -q 'libQt6.*cannot open' "$work/planted.log"; then
        fail "the root without Qt starts vexo-test: $(cat "$work/planted.log")"
    fi
    rm "$cliroot/vexo-test"
    printf '#!/bin/sh\nexec %s /usr/bin/vexo-board "$@"\n' "${in_root[*]}" >"$work/board-in-root"
    chmod 755 "$work/board-in-root"
    if vexo_start_board "$work/board-in-root" "$work/board-in-root.log"; then
        got=$("${in_root[@]}" /usr/bin/vexo-cli --udp "127.0.0.1:$board_port" pwm 21 42 2>&1 &&
            "${in_root[@]}" /usr/bin/vexo-cli --udp "127.0.0.1:$board_port" adc 2>&1) || true
        [[ $got == "ADC1=21 ADC2=42 "* ]] || fail "vexo-cli pwm and adc against vexo-board in the root without Qt: $got"
        echo "  in the root: $("${in_root[@]}" /usr/bin/vexo-cli --version), pwm 21 42 then adc: $got"
    else
        fail "vexo-board did not start in the root without Qt"
    fi
else
    echo "  (not root: no chroot; the programs' libraries were checked above)"
fi

# Reproducible: the source package, unpacked into another folder (a tree without .git), built
# again later and in another time zone, gives the same packages and zip, byte for byte. The
# .buildinfo records the build's date, and the .changes the .buildinfo's checksum: those two
# differ by design.
if [ $# -eq 0 ]; then
    echo "== reproducible"
    SECONDS=0
    mkdir "$work/again"
    again=$work/again/vexo-test-$version
    dpkg-source -x "$dir/vexo-test_$version.dsc" "$again" >/dev/null 2>&1 || fail "dpkg-source -x $dir/vexo-test_$version.dsc"
    if (cd "$again" && umask 022 && TZ=Pacific/Kiritimati scripts/isolated.sh scripts/package.sh >"$work/again.log" 2>&1); then
        same=0
        for f in "$dir"/*; do
            name=$(basename "$f")
            case $name in *.buildinfo | *.changes) continue ;; esac
            if cmp -s "$f" "$again/build/package/$name"; then
                same=$((same + 1))
            else
                fail "$name differs between $dir and $again/build/package"
                if command -v diffoscope >/dev/null; then diffoscope "$f" "$again/build/package/$name" | head -n 60; fi
            fi
        done
        extra=$(cd "$again/build/package" && for f in *; do [ -e "$OLDPWD/$dir/$f" ] || echo "$f"; done)
        [ -z "$extra" ] || fail "the second build made other files: $extra"
        echo "  $same files the same, byte for byte, from $again (${SECONDS}s)"
    else
        fail "the second build from the source package: $(tail -n 20 "$work/again.log")"
    fi
fi

if [ $status -eq 0 ]; then
    echo "package checks: passed ($changes)"
else
    echo "package checks: FAILED"
fi
exit $status
