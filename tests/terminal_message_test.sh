#!/usr/bin/env bash
# Where a person reads the open-failure message: the Japanese text on a terminal that shows
# UTF-8 text (a Windows console included), exactly the Shift-JIS bytes everywhere else; and after
# it, in plain ASCII, the reason the C library gives.
#   terminal_message_test.sh PROGRAM [LAUNCHER]
# With LAUNCHER (wine), PROGRAM is a Windows program; Wine gives it a console when its standard
# handles are a terminal, and shows what it writes there as UTF-8.
set -uo pipefail
program=$(realpath "$1")
launcher=${2:-}

shift_jis=$'\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.'
reason='cannot open the disk image missing.d88: No such file or directory'
text=$'\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93.'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
exec </dev/null
failures=0

# Runs the program with ARGS in LOCALE with every standard handle on a pseudo-terminal, and
# leaves what the terminal showed in terminal.txt. Under Wine it runs in a console that cmd
# shares, as from a Command Prompt: a console of its own is one Explorer opened, where the program
# waits for Enter (explorer_test.sh).
on_terminal() {
    local locale=$1
    shift
    local command
    command=$(printf '%q ' ${launcher:+"$launcher" cmd /c} "$@")
    LC_ALL=$locale script -qec "$command" /dev/null >terminal.txt
}

shows() { LC_ALL=C grep -qF -- "$1" terminal.txt; }

check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        od -An -c terminal.txt stderr.txt 2>/dev/null | head -n 8
        failures=$((failures + 1))
    fi
}

utf8_terminal() {
    on_terminal C.UTF-8 "$program" missing.d88
    [ $? -eq 1 ] && shows "$text" && ! shows "$shift_jis" && shows "$reason"
}

c_terminal() {
    on_terminal C "$program" missing.d88
    [ $? -eq 1 ] && shows "$shift_jis" && ! shows "$text" && shows "$reason"
}

# A Windows program's standard error is in text mode, so its line ends in CR LF there.
file_gets_the_bytes() {
    local line_end=$'\n'
    [ -n "$launcher" ] && line_end=$'\r\n'
    ${launcher:+"$launcher"} "$program" missing.d88 >stdout.txt 2>stderr.txt
    [ $? -eq 1 ] && [ ! -s stdout.txt ] &&
        cmp -s stderr.txt <(printf '%s%s%s%s' "$shift_jis" "$line_end" "$reason" "$line_end")
}

# The usage line names the program as started, also where its name is Japanese.
console_shows_a_japanese_program_name() {
    local named=$'\xE9\x81\x93\xE5\x85\xB7.exe'
    cp "$program" "$named"
    on_terminal C.UTF-8 "$work/$named"
    [ $? -eq 1 ] && shows "$named [d88file]"
}

check "a UTF-8 terminal shows the Japanese text and the reason" utf8_terminal
if [ -z "$launcher" ]; then
    check "a terminal in another character set gets the Shift-JIS bytes and the reason" c_terminal
else
    check "a console shows the usage line with a Japanese program name" \
        console_shows_a_japanese_program_name
fi
check "a file gets exactly the Shift-JIS bytes and the reason" file_gets_the_bytes

echo "$((3 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
