#!/usr/bin/env bash
# The bash completion of vexo-cli, sourced into a plain bash and asked for each line of a table.
#   cli_completion.sh COMPLETION_FILE VEXO_CLI
set -u
# shellcheck source=../cli/vexo-cli.bash-completion
source "$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln -s "$2" "$dir/vexo-cli" # `ports` is asked by name, as on an installed system
PATH=$dir:$PATH
export ASAN_OPTIONS=detect_leaks=0
touch "$dir/log.csv"

failures=0
# complete LINE EXPECTED: the words offered for the last word of LINE, split into words as bash
# does, with "=" a word of its own.
complete_line() {
    local line=$1 expected=$2
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _vexo_cli
    local got="${COMPREPLY[*]}"
    if [[ $got != "$expected" ]]; then
        echo "FAIL [$line]: got '$got', expected '$expected'"
        failures=$((failures + 1))
    else
        echo "ok   [$line] -> $got"
    fi
}

complete_line "vexo-cli " "adc pwm monitor check wait run ports link"
complete_line "vexo-cli mo" "monitor"
complete_line "vexo-cli --udp 127.0.0.1 p" "pwm ports"
complete_line "vexo-cli --st" "--stop-bits"
complete_line "vexo-cli --parity " "none odd even"
complete_line "vexo-cli --parity e" "even"
complete_line "vexo-cli --stop-bits " "1 2"
complete_line "vexo-cli --baud 1" "1200 19200 115200"
complete_line "vexo-cli monitor --c" "--count --csv"
complete_line "vexo-cli monitor --csv $dir/l" "$dir/log.csv"
complete_line "vexo-cli monitor --la" "--late-window"
complete_line "vexo-cli monitor --late-window " ""
complete_line "vexo-cli adc --js" "--json"
complete_line "vexo-cli --timeout " ""
complete_line "vexo-cli --serial $dir/vexo-c" "$dir/vexo-cli"
complete_line "vexo-cli check --s" "--samples --serial --stop-bits"
complete_line "vexo-cli check --adc2 " ""
complete_line "vexo-cli wait --w" "--within"
complete_line "vexo-cli wait --adc1 1..2 --i" "--interval"
complete_line "vexo-cli run $dir/l" "$dir/log.csv"
complete_line "vexo-cli run --j" "--junit --json"
complete_line "vexo-cli run --junit $dir/l" "$dir/log.csv"
complete_line "vexo-cli run x --st" "--stop-on-failure --stop-bits"
complete_line "vexo-cli --baud=" "600 1200 2400 4800 9600 19200 38400 57600 115200"
complete_line "vexo-cli --baud=11" "115200"
complete_line "vexo-cli --parity=o" "odd"
complete_line "vexo-cli monitor --csv=$dir/l" "$dir/log.csv"
complete_line "vexo-cli --timeout=" ""

# Through a real interactive bash on a terminal: what readline makes of the offers. Each line is
# typed with a Tab and then a "Z", so the screen shows whether a space followed the completion.
mkdir "$dir/pts"
sock=$dir/tmux.sock
tmux -S "$sock" -f /dev/null new-session -d -x 250 -y 30 \
    env -i PATH="$dir:/usr/bin:/bin" HOME="$dir" TERM=xterm PS1='$ ' ASAN_OPTIONS=detect_leaks=0 \
    bash --norc --noprofile
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$dir"' EXIT
tmux -S "$sock" send-keys "source '$1'" Enter

# typed KEYS... EXPECTED: a line of the screen after the keys, waited for; the screen is cleared
# for the next one afterwards.
typed() {
    local expected=${*: -1} screen="" tries
    tmux -S "$sock" send-keys "${@:1:$#-1}"
    for ((tries = 0; tries < 200; tries++)); do
        screen=$(tmux -S "$sock" capture-pane -p | sed '/^$/d')
        grep -qxF -- "$expected" <<<"$screen" && break
        sleep 0.05
    done
    if ! grep -qxF -- "$expected" <<<"$screen"; then
        echo "FAIL [bash]: got '${screen//$'\n'/|}', expected '$expected'"
        failures=$((failures + 1))
    else
        echo "ok   [bash] $expected"
    fi
    tmux -S "$sock" send-keys C-u C-l
}
typed "vexo-cli --serial $dir/pt" Tab Z "\$ vexo-cli --serial $dir/pts/Z"
typed "vexo-cli monitor --csv $dir/pt" Tab Z "\$ vexo-cli monitor --csv $dir/pts/Z"
typed "vexo-cli --serial $dir/log.c" Tab Z "\$ vexo-cli --serial $dir/log.csv Z"
typed "vexo-cli --baud=11" Tab Z "\$ vexo-cli --baud=115200 Z"
typed "vexo-cli --baud=" Tab Tab "115200  1200    19200   2400    38400   4800    57600   600     9600"
typed "vexo-cli --parity=e" Tab Z "\$ vexo-cli --parity=even Z"
typed "vexo-cli mon" Tab Z "\$ vexo-cli monitor Z"
typed "vexo-cli run $dir/pt" Tab Z "\$ vexo-cli run $dir/pts/Z"
typed "vexo-cli run --junit=$dir/log.c" Tab Z "\$ vexo-cli run --junit=$dir/log.csv Z"
exit $((failures > 0))
