#!/usr/bin/env bash
# Standard input redirected from a file by a Unix shell's "<" is a dump by identity: Wine hands a
# Windows program such a file without its volume, and the program still knows it for the file
# it is, and never writes over it.
#   redirected_stdin_test.sh PROGRAM MAKE_SAMPLE_DISK WINE
set -uo pipefail
program=$(realpath "$1")
make_sample_disk=$(realpath "$2")
wine=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$wine" "$make_sample_disk" sample.d88 >/dev/null 2>&1 || exit 1
failures=0

check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        failures=$((failures + 1))
    fi
}

# Runs the program in a fresh folder with the dump as NAME and ARGS, standard input from NAME;
# output to files, as Wine keeps an inherited pipe open for seconds.
cut_from() {
    local name=$1
    shift
    rm -rf run && mkdir run && cp sample.d88 "run/$name" || return 1
    (cd run && "$wine" "$program" "$@" <"$name" >../out.txt 2>../err.txt)
    echo $? >status.txt
}

kept() { cmp -s "run/$1" sample.d88; }
said() { tr -d '\r' <err.txt | grep -qxF -- "$1"; }
status_is() { [ "$(cat status.txt)" = "$1" ]; }
others_written() { [ "$(find run -type f | wc -l)" -eq 33 ]; }

cut_from PROG -
check "PROG, standard input, keeps its bytes" kept PROG
check "PROG, standard input, is said to be the dump" said "cannot write PROG: it is the disk image being cut"
check "PROG, standard input, fails the run" status_is 1
check "every other file is written" others_written

cut_from DATA DATA -
check "DATA, dump 1 and standard input, keeps its bytes" kept DATA
check "DATA is said to be dump 1" said "cannot write DATA: it is dump 1, which is being cut"
check "DATA, dump 1 and standard input, fails the run" status_is 1

((failures == 0))
