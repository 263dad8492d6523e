#!/usr/bin/env bash
# Runs a command from the project's root as uid/gid 65534 (nobody) in a loopback-only network
# namespace, with a home folder of its own, after making the build tree's test records writable
# for that user. Needs root; fails, saying why, when the build tree is out of that user's reach.
#   scripts/unprivileged.sh BUILD_DIR COMMAND [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
shift
uid=65534
[ "$(id -u)" -eq 0 ] || { echo "unprivileged.sh: needs root" >&2; exit 1; }
as_user=(setpriv --reuid="$uid" --regid="$uid" --clear-groups --inh-caps=-all)

if ! "${as_user[@]}" test -r CMakeLists.txt -a -x "$build" -a -r "$build/CTestTestfile.cmake"; then
    echo "unprivileged.sh: uid $uid cannot read $PWD/$build (a parent folder is closed to others);" \
         "clone the project where other users can read it" >&2
    exit 1
fi

# ctest keeps its logs under Testing/; the end-to-end tests keep screenshots under artifacts/.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$build/Testing/Temporary" "$build/artifacts/uid$uid"
chown "$uid:$uid" "$home" "$build/artifacts/uid$uid"
chown -R "$uid:$uid" "$build/Testing"

echo "== the suite as uid $uid"
status=0
HOME=$home USER=nobody LOGNAME=nobody VEXO_ARTIFACTS=$PWD/$build/artifacts/uid$uid \
    env -u XDG_RUNTIME_DIR scripts/isolated.sh "${as_user[@]}" "$@" || status=$?
# Give the records back to root, so that the next root run can write them.
chown -R 0:0 "$build/Testing"
exit $status
