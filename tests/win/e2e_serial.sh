#!/usr/bin/env bash
# One serial exchange under Wine: the native board simulator makes a pseudo-terminal, the
# harness maps COM200 to it for this run only, and the Windows program talks to COM200.
#   e2e_serial.sh NATIVE_VEXO_BOARD WINDOWS_PROGRAM.exe [ARGS...]
set -euo pipefail
board=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$board" ] || { echo "skipped: no native vexo-board at $board (build the sanitize preset first)"; exit 77; }
# shellcheck source=../../scripts/lib.sh
. "$here/../../scripts/lib.sh"
vexo_work=$(mktemp -d)
vexo_cleanup_trap
ASAN_OPTIONS=detect_leaks=0 vexo_start_board_pty "$board" "$vexo_work/board.log" || exit 1
status=0
VEXO_TEST_COM=COM200 "$here/../../scripts/wine.sh" --com "COM200=$board_pty" "$@" || status=$?
echo "== the board saw:"
cat "$vexo_work/board.log"
exit $status
