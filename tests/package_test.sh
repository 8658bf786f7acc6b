#!/usr/bin/env bash
# Checks a release package the way a user installs and runs it:
#   package_test.sh deb|tgz|zip PACKAGE VERSION MAKE_SAMPLE_DISK D88CUT [LAUNCHER]
# It looks at what the package holds, unpacks it into a scratch folder, and cuts the sample disk
# with the packaged program; the 33 files must be those that the build's own D88CUT writes. It
# runs in the build folder. LAUNCHER (wine) runs the Windows programs of a zip.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$PWD
kind=$1
package=$(realpath "$2")
version=$3
make_sample_disk=$(realpath "$4")
reference=$(realpath "$5")
launcher=${6:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
exec </dev/null
failures=0
checks=0

check() {
    local name=$1
    shift
    checks=$((checks + 1))
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        failures=$((failures + 1))
    fi
}

run() { ${launcher:+"$launcher"} "$@"; }

# Lists the package's files, one path a line without a leading "./".
contents() {
    case $kind in
    deb) dpkg-deb --fsys-tarfile "$package" | tar -t ;;
    *) cmake -E tar tf "$package" ;;
    esac | sed 's|^\./||' | grep -v '/$' | sort
}

unpack() {
    mkdir root
    case $kind in
    deb) dpkg-deb -x "$package" root ;;
    *) (cd root && cmake -E tar xf "$package") ;;
    esac
}

holds() {
    local listing
    listing=$(contents)
    local path
    for path in "$@"; do
        if ! grep -qxF -- "$path" <<<"$listing"; then
            echo "  $path is missing; the package holds:"
            sed 's/^/    /' <<<"$listing"
            return 1
        fi
    done
}

field() { dpkg-deb -f "$package" "$1"; }

control_fields() {
    [ "$(field Package)" = d88cut ] &&
        [ "$(field Version)" = "$version" ] &&
        [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] &&
        field Maintainer | grep -qE '^[^<]+ <[^>]+@[^>]+>$' &&
        [ "$(field Description | head -n 1)" = "cut the files out of a floppy dump (D88, FDI, DIM, NFD, IMD, SCP, KryoFlux, HFE)" ] &&
        [ "$(field Description | wc -l)" -gt 1 ] &&
        field Description | grep -q 'SCP or HFE file, or a KryoFlux' &&
        field Description | grep -q 'headerless, FDI, ImageDisk or HFE image' &&
        field Depends | grep -qE '(^|, )libc6 \(>= [0-9.]+\)'
}

stripped() { ! readelf -S "$1" | grep -q '\.symtab'; }

# The man page renders with no warning, and a line whose words a macro could run together reads
# with them apart.
man_page_renders() {
    local warnings text
    warnings=$(zcat "$1" | groff -man -Tutf8 -ww -z 2>&1) && [ -z "$warnings" ] &&
        text=$(zcat "$1" | groff -man -Tascii -P-cbou 2>/dev/null | tr -s ' \n' '  ') &&
        grep -qF '(PATH): "; a cause of a sector that cannot be read' <<<"$text"
}

# Every line of a text that Notepad is to show ends in CR LF.
crlf_lines() { [ -s "$1" ] && ! grep -qv $'\r$' "$1"; }

# The licence as LICENSE gives it, from its permission notice on.
licence_text() { sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE"; }

# A Debian machine-readable copyright file whose last paragraph is the licence, word for word.
carries_the_licence() {
    local copyright=$1
    head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
        grep -qx 'Copyright: 2026 the d88cut developers' "$copyright" &&
        diff <(awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' "$copyright" |
            sed -e 's/^ \.$//' -e 's/^ //') <(licence_text)
}

# The same licence text as LICENSE, in lines that end in CR LF.
licence_for_windows() { crlf_lines "$1" && diff <(tr -d '\r' <"$1") "$source_dir/LICENSE"; }

# Bound at start, relocations read-only after it, a stack protector and fortified calls.
hardened_elf() {
    local dynamic symbols
    dynamic=$(readelf -d "$1") && symbols=$(readelf --dyn-syms -W "$1") || return 1
    grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" &&
        readelf -lW "$1" | grep -q 'GNU_RELRO' &&
        grep -q ' __stack_chk_fail@' <<<"$symbols" &&
        grep -qE ' __[a-z0-9_]+_chk@' <<<"$symbols"
}

# Loaded at a random address with data that cannot run, and importing only Windows' own DLLs.
hardened_exe() {
    local headers
    headers=$(objdump -p "$1") || return 1
    grep -q DYNAMIC_BASE <<<"$headers" && grep -q NX_COMPAT <<<"$headers" &&
        ! grep 'DLL Name:' <<<"$headers" | grep -viqE 'DLL Name: (KERNEL32|ADVAPI32|msvcrt)\.dll$'
}

# Neither the source nor the build folder is named inside the program.
no_build_paths() { ! grep -qaF -e "$source_dir" -e "$build_dir" "$1"; }

cuts_the_sample_disk() {
    local program=$1
    mkdir -p ref out
    (cd ref && run "$make_sample_disk" ../sample.d88 >/dev/null && run "$reference" ../sample.d88 >/dev/null) ||
        return 1
    (cd out && run "$program" ../sample.d88 >../stdout.txt) || return 1
    [ "$(find out -type f | wc -l)" -eq 33 ] && [ "$(wc -l <stdout.txt)" -eq 33 ] && diff -r ref out
}

# The sample D88 written back whole by -o comes out as it went in.
writes_the_whole_disk() {
    local program=$1
    rm -rf whole && mkdir -p whole
    (cd whole && run "$program" -C cut -o disk.d88 ../sample.d88 >../whole.txt) || return 1
    cmp -s whole/disk.d88 sample.d88 &&
        tr -d '\r' <whole.txt | tail -n 1 | grep -qx \
            'disk: 154 tracks, 1232 sectors written to disk.d88: 1232 clean, 0 unverified, 0 in conflict, 0 flawed, 0 without data'
}

case $kind in
deb)
    check "the .deb holds the program, its man page and its documentation" holds \
        usr/bin/d88cut usr/share/man/man1/d88cut.1.gz usr/share/doc/d88cut/README.md \
        usr/share/doc/d88cut/copyright usr/share/doc/d88cut/changelog.gz
    check "the .deb's control fields" control_fields
    unpack
    check "the man page renders" man_page_renders root/usr/share/man/man1/d88cut.1.gz
    check "the copyright file is machine-readable and holds the MIT licence" carries_the_licence \
        root/usr/share/doc/d88cut/copyright
    check "the program is stripped" stripped root/usr/bin/d88cut
    check "the program is hardened" hardened_elf root/usr/bin/d88cut
    check "the program names no build folder" no_build_paths root/usr/bin/d88cut
    check "the installed program cuts the sample disk" cuts_the_sample_disk "$work/root/usr/bin/d88cut"
    check "the installed program writes the whole disk" writes_the_whole_disk \
        "$work/root/usr/bin/d88cut"
    ;;
tgz)
    top=d88cut-$version-Linux-x86_64
    check "the tarball holds the program, its man page and its licence" holds \
        "$top/bin/d88cut" "$top/share/man/man1/d88cut.1.gz" "$top/share/doc/d88cut/copyright"
    unpack
    check "the licence is the MIT licence" carries_the_licence "root/$top/share/doc/d88cut/copyright"
    check "the program is hardened" hardened_elf "root/$top/bin/d88cut"
    check "the unpacked program cuts the sample disk" cuts_the_sample_disk "$work/root/$top/bin/d88cut"
    check "the unpacked program writes the whole disk" writes_the_whole_disk \
        "$work/root/$top/bin/d88cut"
    ;;
zip)
    top=d88cut-$version-win64
    check "the zip holds the program, its README and its licence" holds "$top/d88cut.exe" \
        "$top/README.txt" "$top/LICENSE.txt"
    unpack
    check "the README's lines end in CR LF" crlf_lines "root/$top/README.txt"
    check "the licence is LICENSE in CR LF lines" licence_for_windows "root/$top/LICENSE.txt"
    check "the program is hardened as Windows allows" hardened_exe "root/$top/d88cut.exe"
    check "the program names no build folder" no_build_paths "root/$top/d88cut.exe"
    check "the unzipped program cuts the sample disk" cuts_the_sample_disk "$work/root/$top/d88cut.exe"
    check "the unzipped program writes the whole disk" writes_the_whole_disk \
        "$work/root/$top/d88cut.exe"
    ;;
*)
    echo "unknown package kind $kind"
    exit 2
    ;;
esac

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
