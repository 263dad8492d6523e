#!/usr/bin/env bash
# The Windows installer under Wine, in a new prefix of this test's own: a silent install for
# the current user with the PATH entry, the files, the uninstall key with the version, the
# Start-menu entries that start the window and the monitor, each with its own icon, vexo-cli
# through PATH in a new cmd /c; then a silent uninstall, after which the settings file is there
# as it was, PATH is as it was before, and no file or registry key of ours is left.
#   installer.sh WINDOWS_BUILD STANDIN_EXE
# The two windows in the installer are a stand-in that writes its name to a file when started:
# what is checked is what the installer does with them, and the windows would need a display.
set -euo pipefail
build=$(cd "$1" && pwd)
standin=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VEXO_WINEPREFIX=$work/prefix
wine_sh=$root/scripts/wine.sh
failures=0
check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
run() { "$wine_sh" "$@" | tr -d '\r'; }

# The build's programs, with the stand-in windows beside them.
fake=$work/build
mkdir -p "$fake/app" "$fake/monitor" "$fake/cli" "$fake/tools"
ln -s "$build/generated" "$fake/generated"
cp "$build/cli/vexo-cli.exe" "$fake/cli/"
cp "$build/tools/vexo-board.exe" "$fake/tools/"
cp "$standin" "$fake/app/vexo-test.exe"
cp "$standin" "$fake/monitor/vexo-monitor.exe"
version=$(sed -n 's/^#define VEXO_VERSION "\(.*\)"$/\1/p' "$build/generated/vexo/Version.h")
setup=$(SOURCE_DATE_EPOCH=315532800 "$root/scripts/installer_windows.sh" --build "$fake" --out "$work" 2>"$work/makensis.log") ||
    { cat "$work/makensis.log" >&2; exit 1; }
check "the installer is named after the version" test "$setup" = "$work/vexo-test-$version-setup.exe"

"$wine_sh" --prepare
c=$VEXO_WINEPREFIX/drive_c
# The prefix's one user besides Public, the caller's name as Wine sees it.
for home in "$c"/users/*; do [ "${home##*/}" = Public ] || break; done
user=${home##*/}
win_home="C:\\users\\$user"
dir="$home/AppData/Local/Programs/Vexo Test"
menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
win_menu="$win_home\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
lnk="$menu/Vexo Test.lnk"
monitor_lnk="$menu/Vexo Monitor.lnk"
ini=$home/AppData/Roaming/vexo-test.ini
# A user's own PATH, which must come back exactly.
before='C:\Tools;%USERPROFILE%\bin'
run reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$before" /f >/dev/null
# Every file of the prefix and the registry before: what the test compares the end with.
(cd "$c" && find . -type f | LC_ALL=C sort) >"$work/files.before"

check "the silent install succeeds" "$wine_sh" "$setup" /S /PATH
for f in vexo-cli.exe vexo-board.exe vexo-test.exe vexo-monitor.exe README.txt uninstall.exe; do
    check "$f is installed" test -f "$dir/$f"
done
if [ -f "$root/LICENSE" ]; then check "the licence is installed" test -f "$dir/LICENSE.txt"; fi
# The key's values as the prefix's registry file (user.reg by default) holds them.
uninstall_key() {
    KEY='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VexoTest]' \
        awk 'index($0, ENVIRON["KEY"]) == 1 { on = 1; next } /^\[/ { on = 0 } on' "$VEXO_WINEPREFIX/${1:-user.reg}"
}
uninstall_key >"$work/key"
check "the uninstall key names the version" grep -qx '"DisplayVersion"="'"$version"'"' "$work/key"
check "the uninstall key names the program" grep -qx '"DisplayName"="Vexo Test"' "$work/key"
check "the uninstall key names the publisher" grep -qx '"Publisher"="Vexo Test developers"' "$work/key"
check "the uninstall key has a size" grep -Eqx '"EstimatedSize"=dword:0*[1-9a-f][0-9a-f]*' "$work/key"
# The folder as the registry file writes it, each backslash doubled.
reg_dir=$(printf '%s' "$win_home\\AppData\\Local\\Programs\\Vexo Test" | sed 's/\\/\\\\/g')
check "the uninstall key has a quiet uninstall" grep -qxF '"QuietUninstallString"="\"'"$reg_dir"'\\uninstall.exe\" /S"' "$work/key"
check "the uninstall key has an uninstall" grep -qxF '"UninstallString"="\"'"$reg_dir"'\\uninstall.exe\""' "$work/key"
check "the uninstall key names the folder" grep -qxF '"InstallLocation"="'"$reg_dir"'"' "$work/key"

out=$(run cmd /c vexo-cli --version || true)
check "a new cmd /c finds vexo-cli through PATH" test "$out" = "vexo-cli $version"
# NAME EXE: the entry NAME.lnk exists, names EXE's own icon, and starts EXE (the stand-in
# writes the name it was started as).
menu_entry() {
    local name=$1 exe=$2 mark=$work/started-$1 icon started
    check "the Start-menu entry $name exists" test -f "$menu/$name.lnk"
    # The icon's place, one of the link's UTF-16 strings.
    icon=$(strings -el "$menu/$name.lnk" 2>/dev/null | grep -ix ".*\\\\$exe" | head -n1 || true)
    check "the Start-menu entry $name has the icon of $exe ('$icon')" test -n "$icon"
    VEXO_STANDIN_MARK=$mark "$wine_sh" cmd /c start "" /wait "$win_menu\\$name.lnk" >"$work/start-$name.log" 2>&1 || true
    started=$(tr -d '\r' 2>/dev/null <"$mark" || true)
    check "the Start-menu entry $name starts $exe ('$started')" test "${started,,}" = "started ${exe,,}"
}
menu_entry "Vexo Test" vexo-test.exe
menu_entry "Vexo Monitor" vexo-monitor.exe

printf '[General]\r\nCOMPORT1_BAUD=4\r\n' >"$ini"
cp "$ini" "$work/ini.before"
uninstaller="$win_home\\AppData\\Local\\Programs\\Vexo Test\\uninstall.exe"
check "the silent uninstall succeeds" "$wine_sh" "$uninstaller" /S
check "the settings file is kept as it was" cmp -s "$ini" "$work/ini.before"
check "the install folder is gone" test ! -e "$dir"
check "the Start-menu entry Vexo Test is gone" test ! -e "$lnk"
check "the Start-menu entry Vexo Monitor is gone" test ! -e "$monitor_lnk"
# The uninstaller ran from a copy of itself in Temp, which Windows deletes at the next start.
check "the prefix restarts" "$wine_sh" wineboot -r
(cd "$c" && find . -type f | LC_ALL=C sort) >"$work/files.after"
left=$(LC_ALL=C comm -13 "$work/files.before" "$work/files.after" | grep -v '^\./users/[^/]*/AppData/Roaming/vexo-test\.ini$' || true)
check "no file of ours is left but the settings" test -z "$left"
[ -z "$left" ] || echo "left: $left"
check "no uninstall key is left" test -z "$(uninstall_key)"
found=$(grep -il 'vexo' "$VEXO_WINEPREFIX"/*.reg || true)
check "the registry names nothing of ours" test -z "$found"
[ -z "$found" ] || grep -i 'vexo' "$VEXO_WINEPREFIX"/*.reg
path=$({ run reg query 'HKCU\Environment' /v Path || true; } | sed -n 's/^ *Path *REG_EXPAND_SZ *//p')
check "PATH is as it was before the install ($path)" test "$path" = "$before"

# For all users: Program Files, the machine's key and PATH, and again nothing left.
machine_env='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
machine_path() { { run reg query "$machine_env" /v PATH || true; } | sed -n 's/^ *PATH *REG_[A-Z_]*SZ *//p'; }
machine_before=$(machine_path)
check "the silent install for all users succeeds" "$wine_sh" "$setup" /S /ALLUSERS /PATH
check "vexo-cli.exe is installed for all users" test -f "$c/Program Files/Vexo Test/vexo-cli.exe"
check "the Start-menu entry Vexo Test is there for all users" test -f "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vexo Test.lnk"
check "the Start-menu entry Vexo Monitor is there for all users" test -f "$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vexo Monitor.lnk"
check "the machine's uninstall key names the version" grep -qx '"DisplayVersion"="'"$version"'"' \
    <(uninstall_key system.reg)
check "the user's uninstall key stays away" test -z "$(uninstall_key)"
out=$(run cmd /c vexo-cli --version || true)
check "a new cmd /c finds vexo-cli through the machine's PATH" test "$out" = "vexo-cli $version"
check "the silent uninstall for all users succeeds" "$wine_sh" 'C:\Program Files\Vexo Test\uninstall.exe' /S
check "the prefix restarts" "$wine_sh" wineboot -r
(cd "$c" && find . -type f | LC_ALL=C sort) >"$work/files.after"
left=$(LC_ALL=C comm -13 "$work/files.before" "$work/files.after" | grep -v '^\./users/[^/]*/AppData/Roaming/vexo-test\.ini$' || true)
check "no file of ours is left after all users' uninstall" test -z "$left"
[ -z "$left" ] || echo "left: $left"
found=$(grep -il 'vexo' "$VEXO_WINEPREFIX"/*.reg || true)
check "the registry names nothing of ours after all users' uninstall" test -z "$found"
[ -z "$found" ] || grep -i 'vexo' "$VEXO_WINEPREFIX"/*.reg
check "the machine's PATH is as it was ($machine_before)" test "$(machine_path)" = "$machine_before"
check "the settings file is still there" cmp -s "$ini" "$work/ini.before"

# A PATH longer than the installer's strings hold is left alone, not cut short or replaced.
long=$(printf 'C:\\dir%04d;' $(seq 1 120))C:\\end
run reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long" /f >/dev/null
check "the silent install beside a long PATH succeeds" "$wine_sh" "$setup" /S /PATH
path=$({ run reg query 'HKCU\Environment' /v Path || true; } | sed -n 's/^ *Path *REG_EXPAND_SZ *//p')
check "a PATH of ${#long} characters is left as it was" test "$path" = "$long"
check "the silent uninstall after it succeeds" "$wine_sh" "$uninstaller" /S
path=$({ run reg query 'HKCU\Environment' /v Path || true; } | sed -n 's/^ *Path *REG_EXPAND_SZ *//p')
check "the long PATH is still as it was" test "$path" = "$long"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
