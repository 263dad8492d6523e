#!/usr/bin/env bash
# Builds a release of every program and makes the Debian package
# build/package/vexo-test_VERSION_ARCH.deb from it with CPack, then the Windows programs'
# build/package/vexo-VERSION-windows-x64.zip (scripts/package_windows.sh) and its installer
# vexo-test-VERSION-setup.exe (scripts/installer_windows.sh). Needs no network and changes
# nothing outside build/: the tools it uses come from scripts/deps.sh, which it only names.
#   JOBS=4 scripts/package.sh     builds with 4 jobs instead of one per processor
set -euo pipefail
cd "$(dirname "$0")/.."

for cmd in cmake cpack dpkg-buildflags dpkg-shlibdeps help2man rsvg-convert gzip strip; do
    command -v "$cmd" >/dev/null || { echo "package.sh: $cmd is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

build=build/package-build
out=$PWD/build/package

# Built as Debian builds its own packages: its compiler and linker flags (hardening included),
# and no build type's flags on top of them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS
# The manual pages' dates and the packed files' times are those of the last commit, not of the
# build (git is told to read the worktree also where it sees another owner, as in a namespace).
SOURCE_DATE_EPOCH=$(git -c safe.directory="$PWD" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    -DVEXO_WERROR=ON >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb

scripts/package_windows.sh
scripts/installer_windows.sh
