#!/usr/bin/env bash
# Runs a command in a network namespace that holds only loopback, so that nothing it starts
# can reach another host. Falls back to running it normally, and says so, when no namespace
# can be made here.
set -uo pipefail

# Already where nothing but loopback is reachable (asking for a route sends nothing): as it is.
if ! ip route get 192.168.0.1 >/dev/null 2>&1 && ! ip route get 203.0.113.1 >/dev/null 2>&1; then
    exec "$@"
fi

inner='ip link set lo up 2>/dev/null || exit 97; exec "$@"'
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n -- sh -c "$inner" sh "$@"
elif unshare -rn true 2>/dev/null; then
    exec unshare -rn -- sh -c "$inner" sh "$@"
fi
echo "note: cannot create a network namespace here; running without network isolation" >&2
exec "$@"
