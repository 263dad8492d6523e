#!/usr/bin/env bash
# Builds the Debian source package and the binary packages from it with Debian's own tools
# (dpkg-buildpackage, debhelper), then the Windows programs' zip (scripts/package_windows.sh)
# and their installer (scripts/installer_windows.sh), all into build/package/:
#   vexo-test_VERSION.dsc, vexo-test_VERSION.tar.xz            the source package
#   vexo-cli_, vexo-test_, vexo-monitor_VERSION_ARCH.deb       the programs
#   vexo-*-dbgsym_VERSION_ARCH.deb                              their debugging symbols
#   vexo-test_VERSION_ARCH.changes, .buildinfo                 what was built, and with what
#   vexo-VERSION-windows-x64.zip
#   vexo-test-VERSION-setup.exe
# The build runs in a copy of the source (build/package-src/vexo-test-VERSION), so that the
# tree itself is never cleaned or changed; the copy holds neither .git nor build/, and is
# removed afterwards (the tree's own checks would read it as sources), its log kept. Needs no
# network and changes nothing outside build/: the tools it uses come from scripts/deps.sh,
# which it only names.
#   JOBS=4 scripts/package.sh     builds with 4 jobs instead of one per processor
set -euo pipefail
cd "$(dirname "$0")/.."

for cmd in dpkg-buildpackage dpkg-parsechangelog dpkg-checkbuilddeps dh cmake tar; do
    command -v "$cmd" >/dev/null || { echo "package.sh: $cmd is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done
dpkg-checkbuilddeps || { echo "package.sh: scripts/deps.sh installs what the build needs" >&2; exit 1; }

version=$(dpkg-parsechangelog -S Version)
work=build/package-src
src=$work/vexo-test-$version
out=build/package

rm -rf "$work" "$out"
mkdir -p "$src" "$out"
tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -

# The file times, the manual pages' dates and the metainfo's release date are those of the
# newest changelog entry (dpkg-buildpackage exports it as SOURCE_DATE_EPOCH), not of the build.
trap 'rm -rf "$src"' EXIT
(cd "$src" && DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc --build=full >../build.log 2>&1) ||
    { tail -n 40 "$work/build.log" >&2; echo "package.sh: dpkg-buildpackage failed (log in $work/build.log)" >&2; exit 1; }
rm -rf "$src"
find "$work" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.dsc' -o -name '*.tar.*' -o -name '*.changes' \
    -o -name '*.buildinfo' \) -exec mv -t "$out" {} +
ls "$out"/*

scripts/package_windows.sh
scripts/installer_windows.sh
