#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those that are missing.
# Quiet when everything is there. Needs root or sudo for the install itself.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config
    clang libclang-rt-14-dev clang-format shellcheck
    qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xdotool xclip x11-utils imagemagick fonts-dejavu-core fonts-urw-base35 openbox
    iproute2 util-linux procps strace tmux
    libcli11-dev help2man
    g++-mingw-w64-x86-64-posix wine64 fonts-wine googletest zip
    lintian desktop-file-utils appstream man-db dpkg-dev librsvg2-bin icoutils file debhelper
    perl libxml2-utils
    nsis
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
