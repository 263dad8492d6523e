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
# complete LINE EXPECTED: the words offered for the last word of LINE.
complete_line() {
    local line=$1 expected=$2
    read -ra COMP_WORDS <<<"$line"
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
exit $((failures > 0))
