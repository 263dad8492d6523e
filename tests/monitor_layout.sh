# shellcheck shell=bash
# The monitor's controls where its window shows them, for the end-to-end scripts: their clicks
# and crops come from the form's description through tests/monitor_layout.cpp (the real form,
# sized to the window's client area), not from numbers of their own.
#   monitor_layout_read TOOL WIDTH HEIGHT   reads the layout for a client area of that size
#   control NAME                            "LEFT TOP WIDTH HEIGHT" of the control NAME
#   centre NAME [DX]                        "X Y": its middle, DX pixels right of it
#   crop NAME                               its box as ImageMagick's -crop takes it
#   smallest                                "WIDTH HEIGHT": the smallest client area

monitor_layout_read() {
    layout=$("$1" "$2" "$3") || { echo "FAIL: no layout from $1" >&2; return 1; }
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
smallest() { awk '$1 == "smallest" { print $2, $3 }' <<<"$layout"; }
