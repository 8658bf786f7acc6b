#!/usr/bin/env bash
# The system calls and instructions of one successful run of a d88cut binary on the sample disk:
#   bench/run-cost.sh [D88CUT [SAMPLE_DISK]]   (default: the demo build's)
# Both counts depend on the paths given, so the run always happens in the same scratch place.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/demo/tool/d88cut}")"
disk="$(realpath "${2:-build/demo/sample.d88}")"
scratch=/tmp/d88cut-run-cost
rm -rf "$scratch"
mkdir -p "$scratch/work"
cp "$program" "$scratch/d88cut"
cp "$disk" "$scratch/sample.d88"
cd "$scratch/work"
strace -c -o ../strace.txt ../d88cut ../sample.d88 >/dev/null
rm -f ./*
valgrind --tool=callgrind --callgrind-out-file=../callgrind.out ../d88cut ../sample.d88 \
    >/dev/null 2>../callgrind.txt
echo "system calls: $(awk '$NF == "total" { print $4 }' ../strace.txt)"
grep -o 'refs: *[0-9,]*' ../callgrind.txt | sed 's/refs: */instructions: /'
echo "(strace -c and callgrind output in $scratch)"
