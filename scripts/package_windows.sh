#!/usr/bin/env bash
# Builds the Windows programs and writes build/package/vexo-VERSION-windows-x64.zip: vexo-test.exe,
# vexo-monitor.exe (where the tree builds it), vexo-cli.exe, vexo-board.exe, a short text on using
# them, the licence and the notices of the code linked in. Each .exe runs on its own (libgcc, libstdc++ and winpthread are linked in), so
# the zip only needs unpacking. The same source gives the same zip, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
# The host's compiler flags (Debian's, as scripts/package.sh sets them) are no flags for the
# cross compiler: its toolchain file gives its own.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

# The time in each .exe's header and in the zip's entries is that of the newest changelog entry;
# the programs are linked again, so that one linked before with another time is not packed.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -S Timestamp)}
export SOURCE_DATE_EPOCH
cmake --preset windows >/dev/null
# The programs this tree builds for Windows, as the configuration lists them (a target and its
# file a line); the window, the CLI and the simulator are always among them.
shipped=build/windows/shipped-programs.txt
targets=() files=()
while read -r target file; do
    targets+=("$target")
    files+=("$file")
done <"$shipped"
for need in vexo-test vexo-cli vexo-board; do
    [[ " ${targets[*]} " == *" $need "* ]] || { echo "package_windows.sh: $shipped names no $need" >&2; exit 1; }
done
rm -f "${files[@]}"
cmake --build --preset windows -j"${JOBS:-4}" --target "${targets[@]}"
version=$(sed -n 's/^#define VEXO_VERSION "\(.*\)"$/\1/p' build/windows/generated/vexo/Version.h)
[ -n "$version" ] || { echo "package_windows.sh: no version in build/windows" >&2; exit 1; }

name=vexo-$version-windows-x64
stage=build/package/$name
rm -rf "$stage" "build/package/$name.zip"
mkdir -p "$stage"
for exe in "${files[@]}"; do
    if [ -f "$exe" ]; then
        cp "$exe" "$stage/"
    else
        echo "package_windows.sh: $exe was not built" >&2
        exit 1
    fi
done
# The debugging sections stay in the build tree. strip writes a time into the header unless
# told the time to write: the programs are linked without one, and stay so.
SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-strip "$stage"/*.exe
# Windows editors want CR LF.
sed "s/@VERSION@/$version/; s/\$/\r/" scripts/windows-readme.txt > "$stage/README.txt"
sed 's/$/\r/' LICENSE > "$stage/LICENSE.txt"
sed 's/$/\r/' packaging/THIRD-PARTY-NOTICES.txt > "$stage/THIRD-PARTY-NOTICES.txt"
# Every entry with that time (in UTC: zip stores local times), the same modes, and in the order
# of their names, whatever the build's time, umask and file system.
chmod 755 "$stage"
chmod 644 "$stage"/*
find "$stage" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
(cd build/package && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X "$name.zip" -@)
rm -rf "$stage"
echo "build/package/$name.zip"
