#!/usr/bin/env bash
# The map of the disk and the progress line where a person reads them: the map's characters
# coloured on a terminal, plain where NO_COLOR is set or standard output is a file; the progress
# line rewritten on a terminal's standard error, and nowhere else.
#   disk_map_terminal_test.sh PROGRAM MAKE_SAMPLE_DISK [LAUNCHER]
# With LAUNCHER (wine), PROGRAM is a Windows program run in a console, as from a Command Prompt.
set -uo pipefail
program=$(realpath "$1")
make_sample=$(realpath "$2")
launcher=${3:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
exec </dev/null
${launcher:+"$launcher"} "$make_sample" --flux-wear --container scp worn.scp >/dev/null || exit 1
failures=0
checks=0

# Runs the program with ARGS with every standard handle on a pseudo-terminal, and leaves what the
# terminal showed in terminal.txt.
on_terminal() {
    local command
    command=$(printf '%q ' ${launcher:+"$launcher" cmd /c} "$@")
    LC_ALL=C.UTF-8 script -qec "$command" /dev/null >terminal.txt
}

# What the terminal shows as text: Wine's console draws its screen with the cursor's moves, which
# stand for blanks, and colours, which are left out here.
text_of() {
    perl -pe 's/\e\[(\d+)C/" " x $1/ge; s/\e\[[0-9;?]*[A-Za-z]//g' "$1"
}
shows() { text_of "${2:-terminal.txt}" | LC_ALL=C grep -qaF -- "$1"; }
# A colour of the map's, or its bright form, as a console shows it.
coloured() { LC_ALL=C grep -qaE $'\e\\[(3|9)'"$1"'m' "${2:-terminal.txt}"; }

check() {
    local name=$1
    shift
    checks=$((checks + 1))
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        od -An -c terminal.txt 2>/dev/null | head -n 12
        failures=$((failures + 1))
    fi
}

# The flawed sector of C 6 is red among green ones: green 2, red 1. A Windows console gets the
# same colours through its own calls, which Wine's console shows in their bright forms.
coloured_on_a_terminal() {
    rm -rf out
    on_terminal "$program" -C out --map worn.scp
    shows "C  6    ......x.  ........" && coloured 2 && coloured 1
}

plain_with_no_color() {
    rm -rf out
    NO_COLOR=1 on_terminal "$program" -C out --map worn.scp
    shows "C  6    ......x.  ........" && ! coloured 2 && ! coloured 1
}

# An empty NO_COLOR asks for nothing.
coloured_with_an_empty_no_color() {
    rm -rf out
    NO_COLOR= on_terminal "$program" -C out --map worn.scp
    coloured 2
}

plain_on_a_dumb_terminal() {
    rm -rf out
    TERM=dumb on_terminal "$program" -C out --map worn.scp
    shows "C  6    ......x.  ........" && ! coloured 2 && ! coloured 1
}

plain_never() {
    rm -rf out
    on_terminal "$program" -C out --map --color=never worn.scp
    shows "C  6    ......x.  ........" && ! coloured 2 && ! coloured 1
}

# A file gets escape codes when asked for them; a Windows console colours by its own calls,
# which a file has none of.
coloured_always_in_a_file() {
    rm -rf out
    "$program" -C out --map --color=always worn.scp >stdout.txt 2>stderr.txt
    shows "C  6" stdout.txt && coloured 2 stdout.txt && coloured 1 stdout.txt
}

plain_in_a_file() {
    rm -rf out
    ${launcher:+"$launcher"} "$program" -C out --map worn.scp >stdout.txt 2>stderr.txt
    shows "C  6    ......x.  ........" stdout.txt && ! LC_ALL=C grep -qa $'\e' stdout.txt
}

progress_on_a_terminal() {
    rm -rf out
    on_terminal "$program" -C out -o disk.d88 worn.scp
    shows "reading track 154 of 154" && shows "disk: 154 tracks"
}

# Once every track is read, the progress line is blanked out and the cursor back at its start.
progress_cleared() {
    rm -rf out
    on_terminal "$program" -C out -o disk.d88 worn.scp
    LC_ALL=C grep -qaP 'reading track 154 of 154\r {22,}\r' terminal.txt
}

# Standard output on the terminal, standard error to a file: no progress anywhere.
no_progress_where_standard_error_is_redirected() {
    rm -rf out
    on_terminal sh -c "$(printf '%q ' ${launcher:+"$launcher"} "$program" -C out -o disk.d88 worn.scp) 2>stderr.txt"
    ! shows "reading track" && ! shows "reading track" stderr.txt && shows "disk: 154 tracks"
}

no_progress_without_the_image() {
    rm -rf out
    on_terminal "$program" -C out worn.scp
    ! shows "reading track" && shows "cutting ... MUS30"
}

# An image is never written onto a terminal: nothing is read, nothing written. The line is
# longer than a console of 80 columns, which breaks it.
no_image_onto_a_terminal() {
    rm -rf out
    on_terminal "$program" -C out -o - worn.scp
    shows "d88cut: -o - would write the image onto a terminal; redirect standard" &&
        ! shows "cutting ..." && [ ! -e out ]
}

check "the map is coloured on a terminal" coloured_on_a_terminal
check "the map is plain where NO_COLOR is set" plain_with_no_color
check "the map is coloured where NO_COLOR is empty" coloured_with_an_empty_no_color
check "the map is plain in a file" plain_in_a_file
check "the map is plain on a dumb terminal" plain_on_a_dumb_terminal
check "the map is plain with --color=never" plain_never
if [ -z "$launcher" ]; then
    check "the map is coloured in a file with --color=always" coloured_always_in_a_file
fi
check "the progress line shows on a terminal" progress_on_a_terminal
if [ -z "$launcher" ]; then
    check "no progress line where standard error is redirected" \
        no_progress_where_standard_error_is_redirected
    check "the progress line is cleared" progress_cleared
fi
check "no progress line in a cut without -o or --map" no_progress_without_the_image
check "no image onto a terminal" no_image_onto_a_terminal

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
