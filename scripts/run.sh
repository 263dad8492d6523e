#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it together with the board simulator,
# with demo settings whose link points at the simulator (your own settings stay untouched).
# Without a display it runs on a virtual screen and saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
bin=$root/build/default
demo=$root/build/demo
mkdir -p "$demo/config"
chmod 700 "$demo/config"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

"$bin/tools/vexo-board" --udp 127.0.0.1:0 > "$demo/board.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 50); do
    port=$(sed -n 's/^vexo-board: listening on udp 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$demo/board.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "The board simulator did not start:"; cat "$demo/board.log"; exit 1; }

# The demo link points at the simulator; the window's placement from earlier demo runs stays.
ini=$demo/config/vexo-test.ini
{
    printf '[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\nCOMPORT1_UDPPORT=%s\r\n' "$port"
    [ -f "$ini" ] && grep -av -e '^\[DEFAULT\]' -e '^COMPORT1_UDPMODE=' -e '^COMPORT1_IPADDRESS=' \
        -e '^COMPORT1_UDPPORT=' "$ini" || true
} > "$ini.new"
mv "$ini.new" "$ini"

echo "Board simulator on 127.0.0.1:$port (what it receives: $demo/board.log)"
echo "Demo settings: $ini"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=$display
    sleep 1
    XDG_CONFIG_HOME=$demo/config "$bin/app/vexo-test" &
    tool=$!
    pids+=($tool)
    sleep 3
    import -window root "$demo/screenshot.png" 2>/dev/null || true
    echo "No display here: Vexo Test runs on the virtual screen $display."
    echo "Screenshot: $demo/screenshot.png. Press Ctrl+C to stop."
    wait "$tool"
else
    echo "Starting Vexo Test. Close its window to stop."
    XDG_CONFIG_HOME=$demo/config "$bin/app/vexo-test"
fi
