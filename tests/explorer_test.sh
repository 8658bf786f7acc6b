#!/usr/bin/env bash
# A Windows program that Explorer starts, by a double click or a dump dropped onto it, runs in a
# console of its own, which closes when the program ends: it writes the files into a folder beside
# the dump, and waits for Enter before it ends. In a console that cmd shares, none of that happens.
#   explorer_test.sh PROGRAM MAKE_SAMPLE_DISK WINE
# Wine gives the program a console of its own when its standard handles are a terminal.
set -uo pipefail
program=$(realpath "$1")
make_sample_disk=$(realpath "$2")
wine=$3

work=$(mktemp -d)
pid=
# A program left waiting is let go as a person would let it go: by Enter. Killing script would
# leave it waiting under Wine, and every Wine program after it with it.
let_go() {
    if [ -n "$pid" ]; then
        { printf '\r' >&3; } 2>/dev/null
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap let_go EXIT
cd "$work" || exit 1
failures=0
sample=$work/sample.d88
"$wine" "$make_sample_disk" sample.d88 </dev/null >/dev/null 2>&1 || exit 1

# What the console showed, as text: Wine draws each space as a move of the cursor.
shown() { sed 's/\x1b\[1C/ /g; s/\x1b\[[0-9;?]*[a-zA-Z]//g' terminal.txt | tr -d '\r'; }

# Starts the program with ARGS in a console of its own: what it shows goes to terminal.txt, and
# what is written to descriptor 3 is typed into it.
start_alone() {
    rm -f typed
    mkfifo typed
    script -qec "$(printf '%q ' "$wine" "$program" "$@")" /dev/null <typed >terminal.txt &
    pid=$!
    exec 3>typed
}

# Waits, a minute at most, for the console to show TEXT.
shows() {
    for _ in $(seq 600); do
        shown | grep -qF -- "$1" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    shown | grep -qF -- "$1"
}

# Presses Enter, as a console reads it, and gives the program's exit status.
press_enter() {
    printf '\r' >&3
    exec 3>&-
    wait "$pid"
    local status=$?
    pid=
    return $status
}

check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        shown | tail -n 8
        failures=$((failures + 1))
    fi
}

files_in() { find "$1" -maxdepth 1 -type f | wc -l; }

# The path Explorer gives: the dump's whole Windows path.
dropped_dump() {
    mkdir -p dumps
    cp "$sample" dumps/disk.d88
    start_alone "$(winepath -w dumps/disk.d88 2>/dev/null)"
    shows "Press Enter to close this window." && [ "$(files_in "dumps/disk (d88cut)")" -eq 33 ] &&
        [ ! -e PROG ] && kill -0 "$pid" && shows "cutting ... MUS30" && press_enter
}

# A D88 file of track 0 alone, one sector of it: nothing the cut reads.
track0_only() {
    head -c 27 /dev/zero
    printf '\x20\xC0\x06\x00\x00\xB0\x02\x00\x00'
    head -c $((163 * 4)) /dev/zero
    printf '\x00\x00\x01\x03\x01\x00'
    head -c 8 /dev/zero
    printf '\x00\x04'
    head -c 1024 /dev/zero
}

# A dump with nothing to cut, dropped: no file is written, and no folder is left beside it.
dropped_blank() {
    mkdir -p blank
    track0_only >blank/blank.d88
    start_alone "$(winepath -w blank/blank.d88 2>/dev/null)"
    shows "Press Enter to close this window." && kill -0 "$pid" && ! press_enter &&
        [ ! -e "blank/blank (d88cut)" ]
}

double_click() {
    start_alone
    shows "To cut a disk image, drop it onto d88cut.exe." &&
        shows "Press Enter to close this window." && shows "Exit status:" && kill -0 "$pid" &&
        ! press_enter
}

# As from a Command Prompt: the files go where it runs, and nothing waits.
shared_console() {
    mkdir shared && cd shared || return 1
    cp "$sample" disk.d88
    script -qec "$(printf '%q ' "$wine" cmd /c "$program" disk.d88)" /dev/null </dev/null \
        >../terminal.txt
    local status=$?
    cd ..
    [ "$status" -eq 0 ] && [ "$(files_in shared)" -eq 34 ] && ! shows "Press Enter"
}

check "a dump dropped onto the program is cut into a folder beside it, and it waits" dropped_dump
check "a dump with nothing to cut, dropped, leaves no folder beside it" dropped_blank
check "a double click shows what the program is for, and it waits" double_click
check "in a console cmd shares, the files go where it runs, and it does not wait" shared_console

echo "$((4 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
