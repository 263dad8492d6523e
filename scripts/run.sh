#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it together with the board simulator,
# with demo settings whose link points at the simulator (your own settings stay untouched).
# Without a display it runs on a virtual screen and saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/lib.sh
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
bin=$root/build/default
demo=$root/build/demo
mkdir -p "$demo/config"
chmod 700 "$demo/config"

vexo_cleanup_trap

vexo_start_board "$bin/tools/vexo-board" "$demo/board.log"
port=$board_port

# The demo link points at the simulator; the window's placement from earlier demo runs stays.
ini=$demo/config/vexo-test.ini
{
    vexo_loopback_ini "$port"
    if [ -f "$ini" ]; then
        grep -av -e '^\[DEFAULT\]' -e '^COMPORT1_UDPMODE=' -e '^COMPORT1_IPADDRESS=' -e '^COMPORT1_UDPPORT=' \
            "$ini" || true
    fi
} > "$ini.new"
mv "$ini.new" "$ini"

echo "Board simulator on 127.0.0.1:$port (what it receives: $demo/board.log)"
echo "Demo settings: $ini"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    vexo_start_xvfb "$demo"
    XDG_CONFIG_HOME=$demo/config "$bin/app/vexo-test" &
    tool=$!
    pids+=("$tool")
    # The screenshot once the window is up (and has had a moment to paint).
    if command -v xdotool >/dev/null; then
        timeout 20 xdotool search --sync --onlyvisible --name '^MainForm' >/dev/null || true
        sleep 0.5
    else
        sleep 3
    fi
    import -window root "$demo/screenshot.png" 2>/dev/null || true
    echo "No display here: Vexo Test runs on the virtual screen $DISPLAY."
    echo "Screenshot: $demo/screenshot.png. Press Ctrl+C to stop."
    wait "$tool"
else
    echo "Starting Vexo Test. Close its window to stop."
    XDG_CONFIG_HOME=$demo/config "$bin/app/vexo-test"
fi
