#!/usr/bin/env bash
# Writes build/package/vexo-test-VERSION-setup.exe, the Windows installer, with NSIS from the
# Windows programs already built in build/windows (scripts/package_windows.sh builds them):
# vexo-cli.exe and vexo-board.exe always; the windows vexo-test.exe and vexo-monitor.exe, the
# licence and the third-party notices where the tree has them. Prints the installer's path.
#   scripts/installer_windows.sh [--build DIR] [--out DIR]
# The same programs and texts give the same installer, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/windows
out=build/package
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=${2:?--build needs a folder}; shift 2 ;;
        --out) out=${2:?--out needs a folder}; shift 2 ;;
        *) echo "usage: installer_windows.sh [--build DIR] [--out DIR]" >&2; exit 2 ;;
    esac
done
for cmd in makensis rsvg-convert icotool convert; do
    command -v "$cmd" >/dev/null || { echo "installer_windows.sh: $cmd is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

version=$(sed -n 's/^#define VEXO_VERSION "\(.*\)"$/\1/p' "$build/generated/vexo/Version.h")
[ -n "$version" ] || { echo "installer_windows.sh: no version in $build" >&2; exit 1; }
# The stored file times: the caller's, or those of the newest changelog entry, as for the zip
# and the Debian packages; never the build's.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(cd "$root" && dpkg-parsechangelog -S Timestamp)}

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "$out/.installer.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/files"

programs=("$build/cli/vexo-cli.exe" "$build/tools/vexo-board.exe")
for exe in "${programs[@]}"; do
    [ -f "$exe" ] || { echo "installer_windows.sh: $exe was not built" >&2; exit 1; }
done
[ ! -f "$build/monitor/vexo-monitor.exe" ] || programs=("$build/monitor/vexo-monitor.exe" "${programs[@]}")
[ ! -f "$build/app/vexo-test.exe" ] || programs=("$build/app/vexo-test.exe" "${programs[@]}")
cp "${programs[@]}" "$stage/files/"
# The debugging sections stay in the build tree; strip writes no time where told the time is 0.
SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-strip "$stage"/files/*.exe
# Windows editors want CR LF.
sed "s/@VERSION@/$version/; s/\$/\r/" scripts/windows-readme.txt >"$stage/files/README.txt"
licence=$stage/licence.txt
if [ -f LICENSE ]; then
    sed 's/$/\r/' LICENSE >"$stage/files/LICENSE.txt"
    cp "$stage/files/LICENSE.txt" "$licence"
else
    printf 'Vexo Test is free software under the MIT licence.\r\nCopyright (c) Vexo Test developers\r\n' >"$licence"
fi
if [ -f packaging/THIRD-PARTY-NOTICES.txt ]; then
    sed 's/$/\r/' packaging/THIRD-PARTY-NOTICES.txt >"$stage/files/THIRD-PARTY-NOTICES.txt"
    printf '\r\n' >>"$licence"
    cat "$stage/files/THIRD-PARTY-NOTICES.txt" >>"$licence"
fi
chmod 644 "$stage"/files/*
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/files/*

# The installer's icon is the window's; the picture beside its welcome and finish pages is that
# icon on the icon's green, in the size the pages have at 96 DPI.
icons=()
for size in 16 24 32 48 64 128 256; do
    rsvg-convert --width="$size" --height="$size" --output="$stage/icon-$size.png" app/vexo-test.svg
    if [ "$size" -ge 256 ]; then icons+=("--raw=$stage/icon-$size.png"); else icons+=("$stage/icon-$size.png"); fi
done
icotool --create --output="$stage/vexo-test.ico" "${icons[@]}"
convert -size 164x314 xc:'#1f6f50' "$stage/icon-128.png" -gravity north -geometry +0+48 -composite \
    -strip -type TrueColor BMP3:"$stage/wizard.bmp"
# The pages unpack the picture as a file, with its stored time.
touch -d "@$SOURCE_DATE_EPOCH" "$stage/wizard.bmp" "$stage/vexo-test.ico"

# What the script installs and its uninstaller removes, in the order of the names.
{
    [ ! -f "$stage/files/vexo-test.exe" ] || echo '!define VEXO_HAVE_WINDOW'
    [ ! -f "$stage/files/vexo-monitor.exe" ] || echo '!define VEXO_HAVE_MONITOR'
    echo '!macro VexoInstallFiles'
    for f in $(cd "$stage/files" && LC_ALL=C ls); do echo "  File \"$stage/files/$f\""; done
    echo '!macroend'
    echo '!macro VexoRemoveFiles'
    for f in $(cd "$stage/files" && LC_ALL=C ls); do echo "  Delete \"\$INSTDIR\\$f\""; done
    echo '!macroend'
} >"$stage/files.nsh"

setup=$out/vexo-test-$version-setup.exe
makensis -V2 -WX -INPUTCHARSET UTF8 -DVEXO_VERSION="$version" -DVEXO_FILES="$stage/files.nsh" \
    -DVEXO_LICENSE="$licence" -DVEXO_ICON="$stage/vexo-test.ico" -DVEXO_WIZARD="$stage/wizard.bmp" \
    -DVEXO_OUT="$setup" packaging/windows/vexo-test.nsi >&2
echo "$setup"
