#!/usr/bin/env bash
# What Explorer, the shell and the loader read from each Windows program, read back from the
# built .exe: the version resource (the binary and the text versions are the project's one
# version, the names, the original file name), the icon group with every size from 16 to 256 px,
# the manifest (well-formed, resource 1, visual styles, per-monitor DPI awareness v2 with its
# fallback, no elevation), and no time stamp in the header or the resources.
#   resources.sh VERSION PROGRAM.exe...
set -euo pipefail
version=$1
shift
for tool in wrestool icotool xmllint x86_64-w64-mingw32-objdump; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The binary version has four numbers; a version of fewer is padded with zeros.
IFS=. read -r -a parts <<<"$version"
while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done
binary=$(IFS=.; echo "${parts[*]:0:4}")

check() { # NAME COMMAND...: passes when the command does
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
same() { [ "$1" = "$2" ] || { echo "  got '$1', want '$2'"; return 1; }; }

# The version resource as PATH=VALUE lines (StringFileInfo/040904B0/FileVersion=0.1.0, binary
# values in hex), and the fixed part as fixed.NAME=VALUE. Each node of the tree is: length, value length, type (1: the
# value is text, in UTF-16 characters), its key in UTF-16, then value and children, each on a
# 4-byte boundary.
version_fields() {
    od -An -v -tu1 "$1" | awk '
        { for (i = 1; i <= NF; i++) b[n++] = $i }
        function w(p) { return b[p] + 256 * b[p + 1] }
        function dw(p) { return w(p) + 65536 * w(p + 2) }
        function a4(p) { return int((p + 3) / 4) * 4 }
        function text(p, max,   s, i, c) {
            s = ""
            for (i = 0; max < 0 || i < max; i++) {
                c = w(p + 2 * i)
                if (c == 0) break
                s = s (c < 128 ? sprintf("%c", c) : "?")
            }
            return s
        }
        function hex(p, len,   s, i) { s = ""; for (i = 0; i < len; i++) s = s sprintf("%02x", b[p + i]); return s }
        function four(ms, ls) { return int(ms / 65536) "." (ms % 65536) "." int(ls / 65536) "." (ls % 65536) }
        function walk(p, end, path, depth,   len, vlen, type, key, q, v, at) {
            while (p + 6 <= end) {
                len = w(p); vlen = w(p + 2); type = w(p + 4)
                if (len < 6) { print "broken=node of length " len " at " p; return }
                key = text(p + 6, -1)
                v = a4(p + 6 + 2 * (length(key) + 1))
                at = path == "" ? key : path "/" key
                if (depth == 0 && vlen >= 52) {
                    printf "fixed.signature=%x\n", dw(v)
                    print "fixed.FileVersion=" four(dw(v + 8), dw(v + 12))
                    print "fixed.ProductVersion=" four(dw(v + 16), dw(v + 20))
                    print "fixed.FileDate=" dw(v + 44) "." dw(v + 48)
                } else if (type == 1 && vlen > 0) {
                    print at "=" text(v, vlen)
                } else if (vlen > 0) {
                    print at "=" hex(v, vlen)
                }
                q = a4(v + (type == 1 ? 2 * vlen : vlen))
                walk(q, p + len, depth == 0 ? "" : at, depth + 1)
                p = a4(p + len)
            }
        }
        END { walk(0, n, "", 0) }'
}
field() { sed -n "s|^$1=||p" "$2" | head -n1; }

# The manifest's text where the XPath EXPR (by local names, whatever the namespaces) leads.
manifest_value() { xmllint --xpath "string($1)" "$2" 2>/dev/null; }

for exe in "$@"; do
    name=$(basename "$exe")
    out=$work/${name%.exe}
    mkdir -p "$out"
    echo "== $name"
    wrestool -l "$exe" >"$out/list" || true

    # --- the version
    if wrestool -x --raw -t16 -n1 "$exe" >"$out/version" 2>/dev/null && [ -s "$out/version" ]; then
        version_fields "$out/version" >"$out/fields"
        check "$name: the version resource is whole" test -z "$(field broken "$out/fields")"
        check "$name: the fixed part is one (signature FEEF04BD)" same "$(field fixed.signature "$out/fields")" feef04bd
        check "$name: file version $binary" same "$(field fixed.FileVersion "$out/fields")" "$binary"
        check "$name: product version $binary" same "$(field fixed.ProductVersion "$out/fields")" "$binary"
        check "$name: no file date" same "$(field fixed.FileDate "$out/fields")" 0.0
        strings=StringFileInfo/040904B0
        check "$name: FileVersion text $version" same "$(field "$strings/FileVersion" "$out/fields")" "$version"
        check "$name: ProductVersion text $version" same "$(field "$strings/ProductVersion" "$out/fields")" "$version"
        check "$name: OriginalFilename" same "$(field "$strings/OriginalFilename" "$out/fields")" "$name"
        check "$name: InternalName" same "$(field "$strings/InternalName" "$out/fields")" "${name%.exe}"
        for key in CompanyName ProductName FileDescription LegalCopyright; do
            check "$name: $key is set ($(field "$strings/$key" "$out/fields"))" test -n "$(field "$strings/$key" "$out/fields")"
        done
        check "$name: the one translation is US English, UTF-16" \
            same "$(field VarFileInfo/Translation "$out/fields")" 0904b004
    else
        check "$name: has a version resource" false
    fi

    # --- the icon
    if wrestool -x -t14 "$exe" >"$out/icon.ico" 2>/dev/null && [ -s "$out/icon.ico" ]; then
        sizes=$(icotool -l "$out/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 --bit-depth=32 .*/\1/p' | sort -n | xargs)
        check "$name: icon in 16 24 32 48 64 128 256 px, 32-bit ($sizes)" same "$sizes" "16 24 32 48 64 128 256"
        check "$name: the icon Explorer shows is group 1" grep -q -- '--type=14 --name=1 ' "$out/list"
    else
        check "$name: has an icon" false
    fi

    # --- the manifest
    if wrestool -x --raw -t24 -n1 "$exe" >"$out/manifest.xml" 2>/dev/null && [ -s "$out/manifest.xml" ]; then
        check "$name: the manifest is well-formed XML" xmllint --noout "$out/manifest.xml"
        m=$out/manifest.xml
        check "$name: dpiAwareness PerMonitorV2" \
            same "$(manifest_value "//*[local-name()='dpiAwareness']" "$m")" PerMonitorV2
        check "$name: dpiAware true/pm" same "$(manifest_value "//*[local-name()='dpiAware']" "$m")" true/pm
        check "$name: common controls 6" same "$(manifest_value "//*[local-name()='dependentAssembly']/*[local-name()='assemblyIdentity'][@name='Microsoft.Windows.Common-Controls']/@version" "$m")" 6.0.0.0
        check "$name: asInvoker" same "$(manifest_value "//*[local-name()='requestedExecutionLevel']/@level" "$m")" asInvoker
        check "$name: Windows 10 and 11 among the supported systems" \
            test -n "$(manifest_value "//*[local-name()='supportedOS'][@Id='{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}']/@Id" "$m")"
        check "$name: the manifest's version is $binary" \
            same "$(manifest_value "/*[local-name()='assembly']/*[local-name()='assemblyIdentity']/@version" "$m")" "$binary"
    else
        check "$name: has a manifest in resource 1" false
    fi

    # --- no time stamps: the same sources give the same file
    x86_64-w64-mingw32-objdump -p "$exe" >"$out/headers"
    check "$name: no link time in the header" \
        same "$(sed -n 's/^Time\/Date[[:space:]]*//p' "$out/headers")" "Thu Jan  1 00:00:00 1970"
    check "$name: no time in the resource directory" \
        test -z "$(grep -o 'Time: [0-9a-f]*' "$out/headers" | grep -v 'Time: 00000000$')"
done
[ "$failures" -eq 0 ]
