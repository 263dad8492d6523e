#!/usr/bin/env bash
# The trace plot as a window on an X server (Xvfb) under openbox: its tests that need real
# pointer and window events run there, on the xcb platform.
#   e2e_traceplot.sh TEST_TRACEPLOT
set -euo pipefail
test_program=$1
. "$(dirname "$0")/../scripts/lib.sh"
vexo_x_test_begin openbox xdotool xprop
vexo_start_openbox "$work/openbox.log" || { echo "FAIL: openbox did not take the display"; exit 1; }
QT_QPA_PLATFORM=xcb "$test_program" --gtest_filter='TracePlotOnAForm.DragAndResizeUnderAWindowManager' 2>&1 | tee "$work/test.log"
status=${PIPESTATUS[0]}
# A skip there (no xcb after all), or no test run at all, must not pass as a run.
if [ "$status" -eq 0 ] && ! grep -q '^\[  PASSED  \] 1 test\.$' "$work/test.log"; then
    echo "FAIL: the test did not run on the X server"
    exit 1
fi
exit "$status"
