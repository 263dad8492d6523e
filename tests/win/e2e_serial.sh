#!/usr/bin/env bash
# One serial exchange under Wine: the native board simulator makes a pseudo-terminal, the
# harness maps COM200 to it for this run only, and the Windows program talks to COM200.
#   e2e_serial.sh NATIVE_VEXO_BOARD WINDOWS_PROGRAM.exe [ARGS...]
set -euo pipefail
board=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$board" ] || { echo "skipped: no native vexo-board at $board (build the sanitize preset first)"; exit 77; }
work=$(mktemp -d)
ASAN_OPTIONS=detect_leaks=0 "$board" --pty > "$work/board.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
pty=""
for _ in $(seq 1 50); do
    pty=$(grep -o '/dev/pts/[0-9]*' "$work/board.log" | head -1 || true)
    [ -n "$pty" ] && break
    sleep 0.1
done
[ -n "$pty" ] || { echo "the board gave no pseudo-terminal:"; cat "$work/board.log"; exit 1; }
status=0
VEXO_TEST_COM=COM200 "$here/../../scripts/wine.sh" --com "COM200=$pty" "$@" || status=$?
echo "== the board saw:"
cat "$work/board.log"
exit $status
