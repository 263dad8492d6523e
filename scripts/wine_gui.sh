# shellcheck shell=bash
# Windows programs with windows under Wine, on the test's own X server (vexo_x_test_begin, with
# or without vexo_start_openbox), through scripts/wine.sh: its namespaces, its prefix lock and
# its /dev allow-list hold for them too. scripts/lib.sh sources this file (and sets vexo_root).
# shellcheck disable=SC2154,SC2034 # vexo_root and pids are lib.sh's; what it sets is for its callers
#
# The X side cannot find a Wine window by process: Wine runs in a pid namespace of its own and
# names its windows with the pid it has there. It goes by the window's class, which Wine sets to
# the name of the .exe.

# Starts the Windows program EXE with ARGS under Wine on DISPLAY at DPI (96, 192, ...), its
# output in LOG; sets wine_gui_pid (the harness's process, inside which the program runs).
vexo_wine_gui_start() {
    local dpi=$1 log=$2
    shift 2
    "$vexo_root/scripts/wine.sh" --display "$DISPLAY" --dpi "$dpi" "$@" >"$log" 2>&1 &
    wine_gui_pid=$!
    pids+=("$wine_gui_pid")
}

# Waits up to SECONDS (default 90: the first run in a new prefix makes it) for a visible window
# of the program EXE_NAME (minimal_window.exe), titled like the pattern TITLE when given, as long
# as the run PID goes on; prints the window's id. Each search is short; one that stalls or fails
# does not decide.
vexo_wine_window_of() {
    local pid=$1 class=$2 until=$((SECONDS + ${3:-90})) wid title
    while [ $SECONDS -lt $until ] && kill -0 "$pid" 2>/dev/null; do
        for wid in $(timeout 5 xdotool search --onlyvisible --classname "^${class//./\\.}\$" 2>/dev/null); do
            title=$(timeout 5 xdotool getwindowname "$wid" 2>/dev/null) || continue
            # Wine's input-method window is never what a user looks at.
            [ "$title" != "Default IME" ] || continue
            if [ -z "${4:-}" ] || [[ "$title" =~ $4 ]]; then
                echo "$wid"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# Saves the window WID as the screen shows it (with the window manager's frame, when one runs)
# to FILE, a PNG; makes FILE's folder.
vexo_wine_screenshot() {
    local frame=()
    mkdir -p "$(dirname "$2")"
    [[ "$(timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" != *"window id"* ]] || frame=(-frame)
    timeout 30 import -window "$1" "${frame[@]}" "$2"
}

# As vexo_wine_screenshot, once the window is drawn: Wine maps a window before it paints it, so
# a shot taken at once may be one flat colour. Tries again until the picture holds more than two
# colours (a face, a text, a frame), for up to SECONDS (default 10); fails, keeping the last
# shot, when it never does.
vexo_wine_screenshot_drawn() {
    local until=$((SECONDS + ${3:-10}))
    while :; do
        if vexo_wine_screenshot "$1" "$2" && [ "$(identify -format %k "$2" 2>/dev/null || echo 0)" -gt 2 ]; then
            return 0
        fi
        [ $SECONDS -lt $until ] || return 1
        sleep 0.2
    done
}

# Prints the text of the X clipboard, to which Wine hands what a Windows program copies, once it
# holds something other than NOT (default: nothing); fails after SECONDS (default 10).
vexo_wine_clipboard() {
    local until=$((SECONDS + ${2:-10})) text
    while [ $SECONDS -lt $until ]; do
        text=$(timeout 5 xclip -selection clipboard -o 2>/dev/null | tr -d '\r') || text=""
        if [ -n "$text" ] && [ "$text" != "${1:-}" ]; then
            printf '%s\n' "$text"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Puts TEXT on the X clipboard (to paste into a program, or to see a copy replace it).
vexo_x_clipboard_set() {
    # xclip stays to serve the selection: not on the caller's output, which would stay open.
    printf '%s' "$1" | timeout 5 xclip -selection clipboard -i >/dev/null 2>&1
}

# Waits up to SECONDS (default 30) for the run PID to end by itself (its window closed); sets
# wine_gui_status to its exit status. Fails, and ends the run, when it goes on.
vexo_wine_gui_wait() {
    local pid=$1 until=$((SECONDS + ${2:-30}))
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $until ]; do sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return 1
    fi
    wine_gui_status=0
    wait "$pid" || wine_gui_status=$?
}

# Ends the run PID as Windows's "End task" would (wine.sh asks the program's windows to close,
# and ends the program 10 s later if it has not gone); waits for it as vexo_wine_gui_wait does.
vexo_wine_gui_end() {
    kill -TERM "$1" 2>/dev/null || true
    vexo_wine_gui_wait "$1" "${2:-30}"
}
