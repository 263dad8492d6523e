#!/usr/bin/env bash
# shellcheck disable=SC2016 # the scripts it plants are written as text, their $1 unexpanded
# tree_check.sh on small trees of its own: each planted fault fails its check and is named, a
# clean tree passes, and a file found only by its first line is checked too.
#   tree_check_fails.sh TREE_CHECK SOURCE_ROOT
set -euo pipefail
check=$1 source_root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# expect STATUS NAME TOOL TREE [TEXT]: the check's status, and TEXT in its output.
expect() {
    local want=$1 name=$2 tool=$3 tree=$4 text=${5:-} got=0
    "$check" "$tool" "$tree" >"$work/out" 2>&1 || got=$?
    if [ "$got" -ne "$want" ] || ! grep -qF -- "$text" "$work/out"; then
        echo "FAIL: $name: status $got, wanted $want with '$text':"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}
# A tree with the repository's settings for both tools and one clean file of each kind.
tree() {
    local t=$work/$1
    mkdir -p "$t/src" "$t/tools"
    cp "$source_root/.clang-format" "$source_root/.shellcheckrc" "$t/"
    printf 'int Answer() {\n    return 42;\n}\n' >"$t/src/a.cpp"
    printf '#!/bin/sh\necho "$1"\n' >"$t/tools/run.sh"
    echo "$t"
}

clean=$(tree clean)
expect 0 "a clean tree passes clang-format" clang-format "$clean"
expect 0 "a clean tree passes shellcheck" shellcheck "$clean"

misformatted=$(tree misformatted)
printf 'int  Twice(int X) { return 2*X; }\n' >"$misformatted/src/b.h"
expect 1 "a misformatted header fails" clang-format "$misformatted" "src/b.h"

warned=$(tree warned)
printf '#!/usr/bin/env bash\nrm -rf $1/*\n' >"$warned/tools/clean"
expect 1 "a script without an extension is found by its first line" shellcheck "$warned" "tools/clean:2"

built=$(tree built)
mkdir -p "$built/build/x"
touch "$built/build/x/CMakeCache.txt"
printf 'int  Generated();\n' >"$built/build/x/gen.cpp"
printf '#!/bin/sh\necho $1\n' >"$built/build/x/gen.sh"
expect 0 "build trees are not read by clang-format" clang-format "$built"
expect 0 "build trees are not read by shellcheck" shellcheck "$built"

exit $((failures > 0))
