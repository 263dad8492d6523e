#!/usr/bin/env bash
# One tool over every file of the tree it is for, failing when it finds anything:
#   tree_check.sh clang-format ROOT   the C++ sources as .clang-format writes them
#   tree_check.sh shellcheck ROOT     the shell scripts clean under .shellcheckrc
# Files are found as the layering test finds them: build trees (any folder CMake configured)
# and .git are left out, so a new file is checked the first time the tests run.
set -euo pipefail
tool=$1 root=$2
command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/deps.sh installs it"; exit 1; }

# Every file of the tree, one a line, sorted so that the report reads the same each run.
tree_files() {
    find "$root" -type d \( -name .git -o -exec test -e '{}/CMakeCache.txt' \; \) -prune -o -type f -print |
        LC_ALL=C sort
}
# A shell script by its name, or by its first line when it has no extension of its own.
is_script() {
    case ${1##*/} in
    *.sh | *.bash | *.bash.in | *.bash-completion) return 0 ;;
    *.*) return 1 ;;
    esac
    head -n1 "$1" 2>/dev/null | grep -qE '^#!.*[/ ](ba|da)?sh( |$)'
}

files=()
while IFS= read -r f; do
    case $tool in
    clang-format) [[ $f =~ \.(c|cc|cpp|h|hpp)$ ]] && files+=("$f") ;;
    shellcheck) is_script "$f" && files+=("$f") ;;
    *) echo "tree_check.sh: no check for $tool" >&2; exit 2 ;;
    esac
done < <(tree_files)
[ ${#files[@]} -gt 0 ] || { echo "no files for $tool under $root"; exit 1; }

status=0
case $tool in
clang-format) clang-format --dry-run -Werror "${files[@]}" || status=1 ;;
shellcheck) (cd "$root" && shellcheck -f gcc "${files[@]#"$root"/}") || status=1 ;;
esac
echo "$tool: ${#files[@]} files under $root, $([ $status = 0 ] && echo clean || echo 'see above')"
exit $status
