#!/usr/bin/env bash
# Window placement as a user meets it: the real vexo-test on an X server (Xvfb), first under
# openbox, then with no window manager. The window is dragged by its title bar, moved and
# resized through the X server, closed (by the window manager's close key or by a termination
# request) and started again. Every start must show the frame that is stored, and every close
# must store the frame the X server showed last. All of it at the normal scale and at twice
# the density (QT_SCALE_FACTOR=2, and Xft.dpi: 192), where the stored numbers are the
# device-independent pixels the tool's screen reports and the X server shows twice as many;
# and stored sizes beyond the screen, and the first run on a small screen, give a frame that
# fits the screen. With VEXO_MONITOR the monitor's window is checked too. Prints one row per
# session.
#   e2e_placement.sh VEXO_TEST ARTIFACT_DIR [VEXO_MONITOR]
set -euo pipefail
tool=$1 artifacts=${VEXO_ARTIFACTS:-$2} monitor=${3:-}
for cmd in Xvfb openbox xdotool xwininfo xprop import; do
    command -v $cmd >/dev/null || { echo "SKIP: $cmd is missing (scripts/deps.sh installs it)"; exit 77; }
done
mkdir -p "$artifacts"
# The tool's exit status counts: a sanitizer report ends it with 1. Known leaks of the system's
# libraries are not the tool's.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp}
# shellcheck source-path=SCRIPTDIR source=../scripts/lib.sh disable=SC1091
. "$(dirname "$0")/../scripts/lib.sh"
work=$(mktemp -d)
export vexo_work=$work
# The tool's log stays with the screenshots.
finish() { cp "$work/tool.log" "$artifacts/tool.log" 2>/dev/null || true; vexo_cleanup; }
trap finish EXIT
fail() { echo "FAIL: $*"; echo "--- tool log"; grep -avE "XDG_RUNTIME_DIR|^-+$|^Suppressions used|^ *count +bytes|^ *[0-9]+ +[0-9]+ libdbus|^$" "$work/tool.log" | tail -n 40 || true; exit 1; }

# The X server picks a free display itself and tells which: runs in parallel never collide.
vexo_start_xvfb "$work" || fail "Xvfb did not start"
xvfb_pid=${pids[-1]}
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING
export QT_QPA_PLATFORM=xcb
screen_w=1280 screen_h=900
# The program under test, its window's title and its keys; the density it runs at.
prog=$tool title="^MainForm" prefix=MAINFORM scale=1 scale_env=()

export XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_CONFIG_HOME"
ini=$XDG_CONFIG_HOME/vexo-test.ini
# A loopback peer on the discard port: the link opens, nothing answers, nothing leaves the host.
vexo_loopback_ini 9 >"$ini"
: >"$work/tool.log"

# The outer frame of window $1 as the X server has it, in its pixels: "left top width height".
# The frame is the client area grown by the extents the window manager announces (none
# without one). xframe_dip gives it in device-independent pixels as the tool reads them: the
# client area and each extent divided by the scale, each to the nearest (halves away from 0).
xgeometry() { # "x y width height left right top bottom"
    local info x y w h l=0 r=0 t=0 b=0 ext
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    x=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
    w=$(sed -n 's/^ *Width: *\([0-9]*\).*/\1/p' <<<"$info")
    h=$(sed -n 's/^ *Height: *\([0-9]*\).*/\1/p' <<<"$info")
    ext=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [ -n "$ext" ] && IFS=, read -r l r t b <<<"$ext"
    echo "$x $y $w $h $l $r $t $b"
}
xframe() {
    local x y w h l r t b
    read -r x y w h l r t b <<<"$(xgeometry "$1")" && [ -n "$b" ] || return 1
    echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
frame() {
    local g
    g=$(xgeometry "$1") || return 1
    awk -v f="$scale" '
        function d(v) { v /= f; return v < 0 ? int(v - 0.5) : int(v + 0.5) }
        { printf "%d %d %d %d\n", d($1) - d($5), d($2) - d($7), d($3) + d($5) + d($6), d($4) + d($7) + d($8) }' <<<"$g"
}
# Whether the X frame "$1" shows the device-independent frame "$2": each edge less than one
# device-independent pixel away (the extents need not be whole device-independent pixels).
shows() {
    awk -v f="$scale" '
        function a(v) { return v < 0 ? -v : v }
        { n = split($0, v, " ") }
        END { exit !(a(v[1] - f * v[5]) < f && a(v[2] - f * v[6]) < f &&
                     a(v[1] + v[3] - f * (v[5] + v[7])) < f && a(v[2] + v[4] - f * (v[6] + v[8])) < f) }' <<<"$1 $2"
}
# The stored bounds: "left top width height", and the stored state.
key() { sed -n "s/^$1=\\(.*\\)\\r\$/\\1/p" "$ini"; }
stored() { echo "$(key "${prefix}LEFT") $(key "${prefix}TOP") $(key "${prefix}WIDTH") $(key "${prefix}HEIGHT")"; }
set_key() { # replaces or adds KEY=VALUE in section DEFAULT (the only section)
    sed -i "/^$1=/d" "$ini"
    printf '%s=%s\r\n' "$1" "$2" >>"$ini"
}
set_bounds() { # the stored placement of the program: LEFT TOP WIDTH HEIGHT, or "none"
    local k
    for k in LEFT TOP WIDTH HEIGHT; do
        if [ "$1" = none ]; then sed -i "/^${prefix}$k=/d" "$ini"; else set_key "$prefix$k" "$1"; shift; fi
    done
}

# Waits up to 20 s (the sanitized tool starts slowly on a loaded machine) until the frame of
# $wid is "$1"; gives the frame last seen.
frame_becomes() {
    local f=""
    for _ in $(seq 200); do
        f=$(frame "$wid") && [ "$f" = "$1" ] && shows "$(xframe "$wid")" "$f" && break
        sleep 0.1
    done
    echo "$f"
}
# Waits until the frame of $wid is no longer "$1" and has stayed the same for half a second
# (the window manager may still move it to keep it on the screen); gives it. $2: the frame's
# measure (frame or xframe; frame when not given).
frame_leaves() {
    local f="$1" g same=0
    for _ in $(seq 200); do
        g=$("${2:-frame}" "$wid") || g=""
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
# Starts the tool and waits until its main window is on the screen (up to 60 s: the sanitized
# tool starts slowly on a loaded machine); fails when the tool ends before. A search that
# stalls or ends with an error on a loaded machine (a window that goes while xdotool walks the
# tree) does not decide: another one follows.
start_tool() {
    env "${scale_env[@]}" "$prog" >>"$work/tool.log" 2>&1 &
    tool_pid=$!
    pids+=("$tool_pid")
    wid=""
    local until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ]; do
        wid=$(timeout 15 xdotool search --sync --onlyvisible --name "$title" 2>>"$work/xdotool.log" | head -n1) || true
        [ -n "$wid" ] && return 0
        kill -0 "$tool_pid" 2>/dev/null ||
            fail "no window: the tool ended first$(kill -0 "$xvfb_pid" 2>/dev/null || echo ", and so has the X server")$(
                [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] || echo ", the X server's socket file is gone")"
        sleep 0.1
    done
    fail "no window after 60 s, the tool runs; windows named so: '$(timeout 10 xwininfo -root -tree | grep -i "${title#^}" | head -n3 | tr -s ' ')'; xdotool said: '$(tail -n3 "$work/xdotool.log")'"
}
close_tool() { # $1: wm (the window manager's close key) or term (a termination request)
    if [ "$1" = wm ]; then
        xdotool windowactivate --sync "$wid" key alt+F4
    else
        kill -TERM "$tool_pid"
    fi
    local i
    for i in $(seq 400); do
        kill -0 "$tool_pid" 2>/dev/null || break
        # A close key that a busy window manager let fall is pressed once more, and said.
        if [ "$1" = wm ] && [ "$i" -eq 200 ]; then
            echo "note: ${2:-}: still running 10 s after Alt+F4; pressed again"
            xdotool windowactivate --sync "$wid" key alt+F4 2>/dev/null || true
        fi
        sleep 0.05
    done
    ! kill -0 "$tool_pid" 2>/dev/null || fail "${2:-}: the tool did not end after its window was closed ($1)"
    wait "$tool_pid" || fail "the tool ended with status $?"
}

rows=()
row() { rows+=("$(printf '%-24s | %-19s | %-19s | %-9s | %-19s | %-19s' "$@")"); }
# One session: start, check the frame against what is stored (or $4 when given), run the action
# $2, close the way $3 says, and check that what is stored is the frame last shown; $5: a
# screenshot taken before the close.
session() {
    local name=$1 action=$2 how=$3 want=${4:-} before shown after saved x y w h
    before=$(stored)
    start_tool
    [ -n "$want" ] || want=$before
    shown=$(frame_becomes "$want")
    if [ "$shown" != "$want" ] || ! shows "$(xframe "$wid")" "$shown"; then
        fail "$name: stored '$before', expected the frame '$want', the X frame is '$shown' ('$(xframe "$wid")' at scale $scale)"
    fi
    case $action in
    none) after=$shown ;;
    drag) # the title bar, 60 right and 40 up, as the first thing after the start
        local from to
        from=$(xframe "$wid")
        read -r x y w h <<<"$from"
        xdotool mousemove $((x + 300)) $((y + 8)) sleep 0.2 mousedown 1 sleep 0.2 \
            mousemove $((x + 330)) $((y - 12)) sleep 0.2 mousemove $((x + 360)) $((y - 32)) sleep 0.2 mouseup 1
        to=$(frame_leaves "$from" xframe)
        [ "$to" = "$((x + 60)) $((y - 40)) $w $h" ] || fail "$name: the X frame '$from' dragged by 60,-40 is at '$to'"
        after=$(frame "$wid")
        ;;
    grow) # the client area by 10 by 10 (the window manager may move it to keep it on the screen)
        local from to
        from=$(xframe "$wid")
        read -r x y w h _ <<<"$(xgeometry "$wid")"
        xdotool windowsize --sync "$wid" $((w + 10)) $((h + 10))
        to=$(frame_leaves "$from" xframe)
        read -r x y w h <<<"$from"
        [ "${to#* * }" = "$((w + 10)) $((h + 10))" ] || fail "$name: the X frame '$from' grown by 10 by 10 is '$to'"
        after=$(frame "$wid")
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
    row "$name" "$before" "$shown" "$action" "$after" "$saved"
    [ "$saved" = "$after" ] || fail "$name: the frame was '$after' at the close, '$saved' was stored"
    [ "$(key "${prefix}STATE")" = 0 ] || fail "$name: state $(key "${prefix}STATE") stored for a normal window"
}
on_screen() { # the frame "$1" lies wholly on the screen
    local x y w h
    read -r x y w h <<<"$1"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le $screen_w ] && [ $((y + h)) -le $screen_h ]
}
# The density of the programs started from now: 1 or 2, by QT_SCALE_FACTOR or by Xft.dpi.
density() {
    scale=$1 scale_env=()
    xprop -root -remove RESOURCE_MANAGER
    case ${2:-} in
    env) scale_env=(QT_SCALE_FACTOR="$1") ;;
    xft) xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$((96 * $1))" ;;
    esac
}

vexo_start_openbox "$work/openbox.log" || fail "openbox did not take the display"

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
if ! on_screen "$shown" || [ "$shown" != "$((screen_w - w)) $((screen_h - h)) $w $h" ]; then
    fail "stored 5000,5000 at $w x $h: the frame is '$shown'"
fi
close_tool term
[ "$(stored)" = "$shown" ] || fail "stored 5000,5000: shown at '$shown', then '$(stored)' was stored"
row "openbox off-screen" "5000 5000 $w $h" "$shown" none "$shown" "$(stored)"
set_key MAINFORMWIDTH 0 # no usable size: the default placement
session "openbox width 0" none term "100 100 1024 768"
# A frame larger than the screen fits it, title bar and close box on the screen; so does the
# first run's on a screen too small for it.
set_bounds 50 50 16000 16000
session "openbox 16000x16000" none term "0 0 $screen_w $screen_h" "$artifacts/placement-oversized.png"
set_bounds 0 -10 800 600 # the title bar above the screen
session "openbox title above" none term "0 0 800 600"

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
row "openbox maximised" "$before" "$maximised" normal "$shown" "$(stored)"
if [ "$(stored)" != "$shown" ] || [ "$(key MAINFORMSTATE)" != 0 ]; then
    fail "made normal from maximised: the frame '$shown' at the close, '$(stored)' state $(key MAINFORMSTATE) stored"
fi

# Twice the density: the stored numbers are device-independent pixels, and a session without
# a change stores the same four again.
for how in env xft; do
    density 2 "$how"
    set_bounds 50 50 500 400
    session "openbox 2x $how 1" none wm "" "$artifacts/placement-2x-$how.png"
    session "openbox 2x $how 2" drag wm
    session "openbox 2x $how 3" grow term
    session "openbox 2x $how 4" move-size wm
    session "openbox 2x $how 5" none term
done
density 2 env
set_bounds none
session "openbox 2x first run" none term "0 0 $((screen_w / 2)) $((screen_h / 2))" "$artifacts/placement-2x-first-run.png"
set_bounds 50 50 16000 16000
session "openbox 2x 16000x16000" none wm "0 0 $((screen_w / 2)) $((screen_h / 2))"

# The monitor keeps its placement beside the main window's, by the same rules.
if [ -n "$monitor" ]; then
    prog=$monitor title="^Vexo Monitor" prefix=MONITORFORM
    session "monitor 2x first run" none term "0 0 $((screen_w / 2)) $((screen_h / 2))" "$artifacts/placement-monitor-2x.png"
    session "monitor 2x 2" move-size wm
    session "monitor 2x 3" none term
    set_bounds 100 100 300 200 # less than its controls want, which are more than the screen has
    session "monitor 2x small" none wm "0 0 $((screen_w / 2)) $((screen_h / 2))"
    density 1
    set_bounds 50 50 16000 16000
    session "monitor 16000x16000" none wm "0 0 $screen_w $screen_h"
    session "monitor 1x" grow term
    prog=$tool title="^MainForm" prefix=MAINFORM
fi
density 1

kill "$wm_pid"
wait "$wm_pid" 2>/dev/null || true
session "no WM 1" move-size term "" "$artifacts/placement-no-wm.png"
session "no WM 2" grow term
session "no WM 3" none term

printf '%-24s | %-19s | %-19s | %-9s | %-19s | %-19s\n' session "stored at start" "frame at start" action \
    "frame at close" "stored at close"
printf '%s\n' "${rows[@]}"
echo "PASS: the stored bounds were the frame (device-independent) at every start and close; screenshots in $artifacts"
