#!/usr/bin/env bash
# The system calls and instructions of one successful run of a d88cut binary on the sample disk,
# or on several dumps cut as one; with -o, of the run that also writes the disk to disk.d88, or
# to FILE, whose extension names the container, with -o=FILE:
#   bench/run-cost.sh [-o | -o=FILE] [D88CUT [DISK...]]
# (default: the demo build's program and sample disk)
# Both counts depend on the paths given, so the run always happens in the same scratch place,
# the first disk as ../sample.d88 and the K-th as ../sampleK.d88.
set -euo pipefail
options=()
if [[ ${1:-} == -o ]]; then
    options=(-o disk.d88)
    shift
elif [[ ${1:-} == -o=* ]]; then
    options=(-o "${1#-o=}")
    shift
fi
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/demo/tool/d88cut}")"
shift || true
(($#)) || set -- build/demo/sample.d88
scratch=/tmp/d88cut-run-cost
rm -rf "$scratch"
mkdir -p "$scratch/work"
cp "$program" "$scratch/d88cut"
disks=()
for ((k = 1; k <= $#; ++k)); do
    name=sample.d88
    ((k == 1)) || name=sample$k.d88
    cp "$(realpath "${!k}")" "$scratch/$name"
    disks+=("../$name")
done
cd "$scratch/work"
strace -c -o ../strace.txt ../d88cut "${options[@]}" "${disks[@]}" >/dev/null
rm -f ./*
valgrind --tool=callgrind --callgrind-out-file=../callgrind.out ../d88cut "${options[@]}" \
    "${disks[@]}" >/dev/null 2>../callgrind.txt
echo "system calls: $(awk '$NF == "total" { print $4 }' ../strace.txt)"
grep -o 'refs: *[0-9,]*' ../callgrind.txt | sed 's/refs: */instructions: /'
echo "(strace -c and callgrind output in $scratch)"
