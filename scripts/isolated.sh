#!/usr/bin/env bash
# Runs a command in a network namespace that holds only loopback, so that nothing it starts
# can reach another host. Falls back to running it normally, and says so, when no namespace
# can be made here.
set -uo pipefail

inner='ip link set lo up 2>/dev/null || exit 97; exec "$@"'
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n -- sh -c "$inner" sh "$@"
elif unshare -rn true 2>/dev/null; then
    exec unshare -rn -- sh -c "$inner" sh "$@"
fi
echo "note: cannot create a network namespace here; running without network isolation" >&2
exec "$@"
