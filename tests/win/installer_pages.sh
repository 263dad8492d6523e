#!/usr/bin/env bash
# The installer's pages as a user goes through them: its window under Wine on Xvfb with openbox,
# in a new prefix of this test's own, driven by keys and clicks through the X server. Every page
# is kept as a screenshot in the artifacts (installer/NN-page.png); the choices made on the
# pages (anyone on this computer, the PATH entry) must be what the install then did. Then the
# uninstaller's pages, after which nothing of ours is left but the settings file.
#   installer_pages.sh WINDOWS_BUILD ARTIFACT_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
artifacts=${VEXO_ARTIFACTS:-$2}/installer
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_sh=$root/scripts/wine.sh
. "$root/scripts/lib.sh"
vexo_x_test_begin xdotool import compare xwininfo
export VEXO_WINEPREFIX=$work/prefix
rm -rf "$artifacts"
mkdir -p "$artifacts"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else fail "$1"; fi
}
fatal() {
    echo "FAILED: $*"
    echo "--- the windows"
    for w in $(timeout 5 xdotool search --name . 2>/dev/null); do
        echo "$w '$(timeout 5 xdotool getwindowname "$w" 2>/dev/null)' $(timeout 5 xwininfo -id "$w" 2>/dev/null | grep 'Map State' || true)"
    done
    timeout 30 import -window root "$artifacts/failure-screen.png" || true
    echo "--- the processes"
    pgrep -a -f "$work" | head -n 30 || true
    exit 1
}
run() { "$wine_sh" "$@" | tr -d '\r'; }

version=$(sed -n 's/^#define VEXO_VERSION "\(.*\)"$/\1/p' "$build/generated/vexo/Version.h")
setup=$(SOURCE_DATE_EPOCH=315532800 "$root/scripts/installer_windows.sh" --build "$build" --out "$work" 2>"$work/makensis.log") ||
    { cat "$work/makensis.log" >&2; exit 1; }
"$wine_sh" --prepare
c=$VEXO_WINEPREFIX/drive_c
(cd "$c" && find . -type f | LC_ALL=C sort) >"$work/files.before"
machine_env='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
machine_path() { { run reg query "$machine_env" /v PATH || true; } | sed -n 's/^ *PATH *REG_[A-Z_]*SZ *//p'; }
path_before=$(machine_path)
vexo_start_openbox "$work/openbox.log" || fatal "openbox did not take the display"

# The window's picture now, as the screen shows it, in FILE.
grab() { vexo_wine_screenshot "$wid" "$1" 2>/dev/null; }
# The number of pixels in which two pictures differ ("" when either cannot be read).
differ() { compare -metric AE "$1" "$2" null: 2>&1 >/dev/null | sed 's/ .*//' || true; }
last=""
# Waits up to 30 s for the window to show a page other than the last one kept, and to hold
# still (two pictures alike, a quarter of a second apart); keeps it as NAME.png.
page() {
    local now=$work/now.png before=$work/before.png until=$((SECONDS + 30))
    rm -f "$before"
    while [ $SECONDS -lt $until ]; do
        sleep 0.25
        grab "$now" || continue
        if [ -f "$before" ] && [ "$(differ "$now" "$before")" = 0 ]; then
            if [ -z "$last" ] || [ "$(differ "$now" "$last")" != 0 ]; then
                cp "$now" "$artifacts/$1.png"
                last=$artifacts/$1.png
                echo "ok: page $1 shown"
                return 0
            fi
        fi
        cp "$now" "$before"
    done
    cp "$now" "$artifacts/$1-not-shown.png" 2>/dev/null || true
    fatal "page $1 did not show within 30 s"
}
key() {
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
    xdotool key --delay 100 "$@"
}
# A click at X Y of the window as its screenshot shows it, with the window manager's frame.
click() {
    local extents left top
    extents=$(xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p')
    IFS=', ' read -r left _ top _ <<<"${extents:-0, 0, 0, 0}"
    xdotool mousemove --window "$wid" $(($1 - left)) $(($2 - top)) click 1
}

# --- Install for anyone on this computer, with the PATH entry, in a folder typed in.
vexo_wine_gui_start 96 "$work/setup.log" "$setup"
setup_pid=$wine_gui_pid
wid=$(vexo_wine_window_of "$setup_pid" "${setup##*/}" 90 '^Vexo Test Setup$') || fatal "no installer window"
page 01-welcome
key Return
page 02-licence
# The notices follow the licence, at the end of the text.
click 250 200
key ctrl+End
page 03-licence-notices
key alt+n
page 04-users
key Down
page 05-users-anyone
key alt+n
page 06-components
click 300 183 # the PATH entry: ticked, and its description shows
page 07-components-path
key alt+n
page 08-folder
# A folder of the user's own, typed over the offered one, which the page shows selected.
xdotool type --delay 50 'C:\VexoTest'
page 08-folder-typed
key alt+i
page 09-progress
key alt+n
page 10-finish
key Return
vexo_wine_gui_wait "$setup_pid" 60 || fatal "the installer did not end after Finish"
check "the installer ends with status 0 ($wine_gui_status)" test "$wine_gui_status" = 0

dir="$c/VexoTest"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs"
for f in vexo-cli.exe vexo-board.exe vexo-test.exe README.txt LICENSE.txt uninstall.exe; do
    check "$f is installed for anyone" test -f "$dir/$f"
done
check "the Start-menu entry Vexo Test is there for anyone" test -f "$menu/Vexo Test.lnk"
if [ -f "$build/monitor/vexo-monitor.exe" ]; then
    check "vexo-monitor.exe is installed for anyone" test -f "$dir/vexo-monitor.exe"
    check "the Start-menu entry Vexo Monitor is there for anyone" test -f "$menu/Vexo Monitor.lnk"
fi
key=$(KEY='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VexoTest]' \
    awk 'index($0, ENVIRON["KEY"]) == 1 { on = 1; next } /^\[/ { on = 0 } on' "$VEXO_WINEPREFIX/system.reg")
check "the machine's uninstall key names the version" grep -qx '"DisplayVersion"="'"$version"'"' <<<"$key"
path=$(machine_path)
check "the machine's PATH gained the folder ($path)" test "$path" = "$path_before;C:\VexoTest"

# --- The uninstaller's pages: it asks, then removes all but the settings.
ini=$(echo "$c"/users/*/AppData/Roaming | awk '{ print $1 }')/vexo-test.ini
printf '[DEFAULT]\r\nMAINFORMTOP=10\r\n' >"$ini"
cp "$ini" "$work/ini.before"
# uninstall.exe copies itself out of the folder it removes, starts the copy with the folder
# (_?=, unquoted, last) and ends at once; the run of a program ends in the harness soon after
# the program does, which would end the copy with it. So the test starts the copy itself, as
# uninstall.exe would; the folder without a space is why the test types one.
cp "$dir/uninstall.exe" "$work/uninstall.exe"
vexo_wine_gui_start 96 "$work/uninstall.log" "Z:${work//\//\\}\\uninstall.exe" '_?=C:\VexoTest'
uninstall_pid=$wine_gui_pid
# Its pages' captions end in a space.
wid=$(vexo_wine_window_of "$uninstall_pid" uninstall.exe 90 '^Vexo Test Uninstall ?$') ||
    { cat "$work/uninstall.log"; fatal "no uninstaller window"; }
last=""
page 11-uninstall-confirm
key alt+u
page 12-uninstall-done
key alt+c
for _ in $(seq 600); do timeout 5 xwininfo -id "$wid" >/dev/null 2>&1 || break; sleep 0.1; done
check "the uninstaller's window closes" test "$(timeout 5 xwininfo -id "$wid" >/dev/null 2>&1 && echo open)" = ""
vexo_wine_gui_wait "$uninstall_pid" 60 || fail "the uninstaller's run did not end"
check "the folder is gone" test ! -e "$dir"
check "the Start-menu entries are gone" test ! -e "$menu/Vexo Test.lnk" -a ! -e "$menu/Vexo Monitor.lnk"
check "the settings file is kept as it was" cmp -s "$ini" "$work/ini.before"
check "the machine's PATH is as it was ($(machine_path))" test "$(machine_path)" = "$path_before"
"$wine_sh" wineboot -r || true
(cd "$c" && find . -type f | LC_ALL=C sort) >"$work/files.after"
left=$(LC_ALL=C comm -13 "$work/files.before" "$work/files.after" | grep -v '^\./users/[^/]*/AppData/Roaming/vexo-test\.ini$' || true)
check "no file of ours is left but the settings" test -z "$left"
[ -z "$left" ] || echo "left: $left"
found=$(grep -il 'vexo' "$VEXO_WINEPREFIX"/*.reg || true)
check "the registry names nothing of ours" test -z "$found"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
