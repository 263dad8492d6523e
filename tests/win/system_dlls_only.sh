#!/usr/bin/env bash
# Each Windows program runs on its own: it imports only DLLs that every Windows has, none of
# the compiler's (libstdc++, libgcc, winpthread), which are linked in statically. Pictures are
# written through COM (ole32): the Imaging Component it loads is never imported.
#   system_dlls_only.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1
shift
allowed='^(KERNEL32|msvcrt|WS2_32|ADVAPI32|USER32|GDI32|COMCTL32|comdlg32|SHELL32|ole32|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
for exe in "$@"; do
    while read -r dll; do
        if ! [[ "$dll" =~ $allowed ]]; then
            echo "FAILED: $exe needs $dll, which does not come with Windows"
            status=1
        fi
    done < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
    [ "$status" -ne 0 ] || echo "ok: $(basename "$exe")"
done
exit $status
