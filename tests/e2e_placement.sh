#!/usr/bin/env bash
# Window placement as a user meets it: the real vexo-test on an X server (Xvfb), first under
# openbox, then with no window manager. The window is dragged by its title bar, moved and
# resized through the X server, closed (by the window manager's close key or by a termination
# request) and started again. Every start must show the frame that is stored, and every close
# must store the frame the X server showed last. Prints one row per session.
#   e2e_placement.sh VEXO_TEST ARTIFACT_DIR
set -euo pipefail
tool=$1 artifacts=${VEXO_ARTIFACTS:-$2}
for cmd in Xvfb openbox xdotool xwininfo xprop import; do
    command -v $cmd >/dev/null || { echo "SKIP: $cmd is missing (scripts/deps.sh installs it)"; exit 77; }
done
mkdir -p "$artifacts"
# The tool's exit status counts: a sanitizer report ends it with 1. Known leaks of the system's
# libraries are not the tool's.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp}
. "$(dirname "$0")/../scripts/lib.sh"
work=$(mktemp -d)
vexo_work=$work
# The tool's log stays with the screenshots.
finish() { cp "$work/tool.log" "$artifacts/tool.log" 2>/dev/null || true; vexo_cleanup; }
trap finish EXIT
fail() { echo "FAIL: $*"; echo "--- tool log"; grep -avE "XDG_RUNTIME_DIR|^-+$|^Suppressions used|^ *count +bytes|^ *[0-9]+ +[0-9]+ libdbus|^$" "$work/tool.log" | tail -n 40 || true; exit 1; }

# The X server picks a free display itself and tells which: runs in parallel never collide.
vexo_start_xvfb "$work" || fail "Xvfb did not start"
xvfb_pid=${pids[-1]}
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
screen_w=1280 screen_h=900

export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
ini=$XDG_CONFIG_HOME/vexo-test.ini
# A loopback peer on the discard port: the link opens, nothing answers, nothing leaves the host.
vexo_loopback_ini 9 >"$ini"
: >"$work/tool.log"

# The outer frame of window $1 as the X server has it: "left top width height". The frame is
# the client area grown by the extents the window manager announces (none without one).
frame() {
    local info x y w h l=0 r=0 t=0 b=0 ext
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    x=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    w=$(sed -n 's/^ *Width: *\([0-9]*\).*/\1/p' <<<"$info")
    h=$(sed -n 's/^ *Height: *\([0-9]*\).*/\1/p' <<<"$info")
    ext=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [ -n "$ext" ] && IFS=, read -r l r t b <<<"$ext"
    echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
# The stored bounds: "left top width height", and the stored state.
key() { sed -n "s/^$1=\\(.*\\)\\r\$/\\1/p" "$ini"; }
stored() { echo "$(key MAINFORMLEFT) $(key MAINFORMTOP) $(key MAINFORMWIDTH) $(key MAINFORMHEIGHT)"; }
set_key() { # replaces or adds KEY=VALUE in section DEFAULT (the only section)
    sed -i "/^$1=/d" "$ini"
    printf '%s=%s\r\n' "$1" "$2" >>"$ini"
}

# Waits up to 20 s (the sanitized tool starts slowly on a loaded machine) until the frame of
# $wid is "$1"; gives the frame last seen.
frame_becomes() {
    local f=""
    for _ in $(seq 200); do
        f=$(frame "$wid") && [ "$f" = "$1" ] && break
        sleep 0.1
    done
    echo "$f"
}
# Waits until the frame of $wid is no longer "$1" and has stayed the same for half a second
# (the window manager may still move it to keep it on the screen); gives it.
frame_leaves() {
    local f="$1" g same=0
    for _ in $(seq 200); do
        g=$(frame "$wid") || g=""
        if [ -n "$g" ] && [ "$g" != "$1" ] && [ "$g" = "$f" ]; then
            same=$((same + 1))
            [ $same -ge 5 ] && break
        else
            same=0
        fi
        f=$g
        sleep 0.1
    done
    echo "$f"
}
# Waits until the window manager has taken over the display (up to 60 s: it starts slowly on a
# loaded machine), as long as it runs.
wm_ready() {
    local until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ] && kill -0 "$wm_pid" 2>/dev/null; do
        timeout 15 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    return 1
}

# Starts the tool and waits until its main window is on the screen (up to 60 s: the sanitized
# tool starts slowly on a loaded machine); fails when the tool ends before. A search that
# stalls or ends with an error on a loaded machine (a window that goes while xdotool walks the
# tree) does not decide: another one follows.
start_tool() {
    "$tool" >>"$work/tool.log" 2>&1 &
    tool_pid=$!
    pids+=($tool_pid)
    wid=""
    local until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ]; do
        wid=$(timeout 15 xdotool search --sync --onlyvisible --name "^MainForm" 2>>"$work/xdotool.log" | head -n1) || true
        [ -n "$wid" ] && return 0
        kill -0 "$tool_pid" 2>/dev/null ||
            fail "no window: the tool ended first$(kill -0 "$xvfb_pid" 2>/dev/null || echo ", and so has the X server")$(
                [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] || echo ", the X server's socket file is gone")"
        sleep 0.1
    done
    fail "no window after 60 s, the tool runs; windows named so: '$(timeout 10 xwininfo -root -tree | grep -i mainform | head -n3 | tr -s ' ')'; xdotool said: '$(tail -n3 "$work/xdotool.log")'"
}
close_tool() { # $1: wm (the window manager's close key) or term (a termination request)
    if [ "$1" = wm ]; then
        xdotool windowactivate --sync "$wid" key alt+F4
    else
        kill -TERM "$tool_pid"
    fi
    for _ in $(seq 400); do kill -0 "$tool_pid" 2>/dev/null || break; sleep 0.05; done
    ! kill -0 "$tool_pid" 2>/dev/null || fail "${2:-}: the tool did not end after its window was closed ($1)"
    wait "$tool_pid" || fail "the tool ended with status $?"
}

rows=()
# One session: start, check the frame against what is stored (or $3 when given), run the action
# $1, close the way $2 says, and check that what is stored is the frame last shown.
session() {
    local name=$1 action=$2 how=$3 want=${4:-} before shown after saved
    before=$(stored)
    start_tool
    [ -n "$want" ] || want=$before
    shown=$(frame_becomes "$want")
    [ "$shown" = "$want" ] || fail "$name: stored '$before', expected the frame '$want', the X frame is '$shown'"
    case $action in
    none) after=$shown ;;
    drag) # the title bar, 60 right and 40 up, as the first thing after the start
        set -- $shown
        xdotool mousemove $(($1 + 300)) $(($2 + 8)) sleep 0.2 mousedown 1 sleep 0.2 \
            mousemove $(($1 + 330)) $(($2 - 12)) sleep 0.2 mousemove $(($1 + 360)) $(($2 - 32)) sleep 0.2 mouseup 1
        after=$(frame_leaves "$shown")
        [ "$after" = "$(($1 + 60)) $(($2 - 40)) $3 $4" ] ||
            fail "$name: the frame '$shown' dragged by 60,-40 is at '$after'"
        ;;
    grow) # the client area by 10 by 10 (the window manager may move it to keep it on the screen)
        local g
        g=$(xwininfo -id "$wid" | sed -n 's/^ *\(Width\|Height\): *\([0-9]*\).*/\2/p' | tr '\n' ' ')
        set -- $g
        xdotool windowsize --sync "$wid" $(($1 + 10)) $(($2 + 10))
        after=$(frame_leaves "$shown")
        set -- $shown
        [ "${after#* * }" = "$(($3 + 10)) $(($4 + 10))" ] ||
            fail "$name: the frame '$shown' grown by 10 by 10 is '$after'"
        ;;
    move-size)
        xdotool windowmove --sync "$wid" 300 200
        after=$(frame_leaves "$shown")
        xdotool windowsize --sync "$wid" 900 700
        after=$(frame_leaves "$after")
        ;;
    esac
    [ -z "${5:-}" ] || import -window root "$5"
    close_tool "$how" "$name"
    saved=$(stored)
    rows+=("$(printf '%-22s | %-19s | %-19s | %-9s | %-19s | %-19s' "$name" "$before" "$shown" "$action" "$after" "$saved")")
    [ "$saved" = "$after" ] || fail "$name: the X frame was '$after' at the close, '$saved' was stored"
    [ "$(key MAINFORMSTATE)" = 0 ] || fail "$name: state $(key MAINFORMSTATE) stored for a normal window"
}
on_screen() { # the frame "$1" lies wholly on the screen
    set -- $1
    [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ $(($1 + $3)) -le $screen_w ] && [ $(($2 + $4)) -le $screen_h ]
}

openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
pids+=($wm_pid)
wm_ready || fail "openbox did not take the display ($(kill -0 "$wm_pid" 2>/dev/null && echo "it runs" || echo "it ended")): $(tail -n3 "$work/openbox.log")"

session "openbox 1 (first run)" none term "100 100 1024 768" "$artifacts/placement-openbox.png"
session "openbox 2" drag wm
session "openbox 3" grow term
session "openbox 4" move-size wm
session "openbox 5" grow term
session "openbox 6" none wm

# Odd stored values still give a window the user can see, and what is stored is where it is.
set_key MAINFORMLEFT 5000
set_key MAINFORMTOP 5000
w=$(key MAINFORMWIDTH) h=$(key MAINFORMHEIGHT)
start_tool
# Moved the least way onto the screen: into its bottom right corner.
shown=$(frame_becomes "$((screen_w - w)) $((screen_h - h)) $w $h")
on_screen "$shown" && [ "$shown" = "$((screen_w - w)) $((screen_h - h)) $w $h" ] ||
    fail "stored 5000,5000 at $w x $h: the frame is '$shown'"
close_tool term
[ "$(stored)" = "$shown" ] || fail "stored 5000,5000: shown at '$shown', then '$(stored)' was stored"
set -- $shown
rows+=("$(printf '%-22s | %-19s | %-19s | %-9s | %-19s | %-19s' "openbox off-screen" "5000 5000 $3 $4" "$shown" none "$shown" "$(stored)")")
set_key MAINFORMWIDTH 0 # no usable size: the default placement
session "openbox width 0" none term "100 100 1024 768"

# A window stored maximised shows maximised, and made normal (a double click on its title bar)
# it takes the frame stored before; closing it then stores that frame again.
set_key MAINFORMSTATE 2
before=$(stored)
start_tool
for _ in $(seq 200); do
    xprop -id "$wid" _NET_WM_STATE | grep -q MAXIMIZED_HORZ && break
    sleep 0.1
done
maximised=$(frame_leaves "")
[ "$maximised" = "0 0 $screen_w $screen_h" ] || fail "stored maximised: the frame is '$maximised'"
xdotool mousemove $((screen_w / 2)) 8 click --repeat 2 --delay 80 1
shown=$(frame_becomes "$before")
[ "$shown" = "$before" ] || fail "made normal from maximised: stored '$before', the X frame is '$shown'"
close_tool wm
rows+=("$(printf '%-22s | %-19s | %-19s | %-9s | %-19s | %-19s' "openbox maximised" "$before" "$maximised" normal "$shown" "$(stored)")")
[ "$(stored)" = "$shown" ] && [ "$(key MAINFORMSTATE)" = 0 ] ||
    fail "made normal from maximised: the frame '$shown' at the close, '$(stored)' state $(key MAINFORMSTATE) stored"

kill "$wm_pid"
wait "$wm_pid" 2>/dev/null || true
session "no WM 1" move-size term "" "$artifacts/placement-no-wm.png"
session "no WM 2" grow term
session "no WM 3" none term

printf '%-22s | %-19s | %-19s | %-9s | %-19s | %-19s\n' session "stored at start" "X frame at start" action \
    "X frame at close" "stored at close"
printf '%s\n' "${rows[@]}"
echo "PASS: the stored bounds were the X frame at every start and close; screenshots in $artifacts"
