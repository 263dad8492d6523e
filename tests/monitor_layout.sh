# shellcheck shell=bash
# The monitor's controls where its window shows them, for the end-to-end scripts: their clicks
# and crops come from the form's description through tests/monitor_layout.cpp (the real form,
# sized to the window's client area), not from numbers of their own. The window is $wid.
#   monitor_measure TOOL     sets WIDTH and HEIGHT (the client area) and reads the layout there
#   control NAME             "LEFT TOP WIDTH HEIGHT" of the control NAME
#   centre NAME [DX]         "X Y": its middle, DX pixels right of it
#   crop NAME                its box as ImageMagick's -crop takes it
#   click_on NAME [DX]       a click there
#   smallest                 "WIDTH HEIGHT": the smallest client area

monitor_measure() {
    eval "$(xdotool getwindowgeometry --shell "${wid:?the window}")"
    layout=$("$1" "$WIDTH" "$HEIGHT") || { echo "FAIL: no layout for ${WIDTH}x$HEIGHT from $1" >&2; return 1; }
}
control() {
    local box
    box=$(awk -v n="$1" '$1 == n { print $2, $3, $4, $5; found = 1 } END { exit !found }' <<<"$layout") ||
        { echo "FAIL: the layout has no control $1" >&2; return 1; }
    echo "$box"
}
centre() {
    local l t w h
    read -r l t w h < <(control "$1") || return 1
    echo "$((l + w / 2 + ${2:-0})) $((t + h / 2))"
}
crop() {
    local l t w h
    read -r l t w h < <(control "$1") || return 1
    echo "${w}x$h+$l+$t"
}
click_on() {
    local x y
    read -r x y < <(centre "$@") || return 1
    xdotool mousemove --window "${wid:?the window}" "$x" "$y" click 1
}
smallest() { awk '$1 == "smallest" { print $2, $3 }' <<<"$layout"; }
