#!/usr/bin/env bash
# The trace plot as a window on an X server (Xvfb) under openbox: its tests that need real
# pointer and window events run there, on the xcb platform.
#   e2e_traceplot.sh TEST_TRACEPLOT
set -euo pipefail
test_program=$1
for cmd in Xvfb openbox xdotool xprop; do
    command -v $cmd >/dev/null || { echo "SKIP: $cmd is missing (scripts/deps.sh installs it)"; exit 77; }
done
# Known leaks of the system's libraries (the X connection's D-Bus among them) are not the plot's.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp}
. "$(dirname "$0")/../scripts/lib.sh"
work=$(mktemp -d)
vexo_work=$work
vexo_cleanup_trap
vexo_start_xvfb "$work" || { echo "FAIL: Xvfb did not start"; exit 1; }
unset WAYLAND_DISPLAY
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
pids+=("$wm_pid")
until=$((SECONDS + 60))
until timeout 15 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if [ $SECONDS -ge $until ] || ! kill -0 "$wm_pid" 2>/dev/null; then
        echo "FAIL: openbox did not take the display: $(tail -n3 "$work/openbox.log")"
        exit 1
    fi
    sleep 0.1
done
QT_QPA_PLATFORM=xcb "$test_program" --gtest_filter='TracePlot.DragAndResizeUnderAWindowManager' 2>&1 | tee "$work/test.log"
status=${PIPESTATUS[0]}
# A skip there (no xcb after all), or no test run at all, must not pass as a run.
if [ "$status" -eq 0 ] && ! grep -q '^\[  PASSED  \] 1 test\.$' "$work/test.log"; then
    echo "FAIL: the test did not run on the X server"
    exit 1
fi
exit "$status"
