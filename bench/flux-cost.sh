#!/usr/bin/env bash
# The instructions a flux transition of the runs the decoder's cost is bounded by: the sample disk
# as a three-revolution SCP, clean and with 150 ns of jitter, cut (a transition of the tracks the
# cut reads) and with -o (of every track), each as bench/run-cost.sh counts it in an empty
# environment, whose size the count depends on:
#   bench/flux-cost.sh [DEMO_BUILD [FLUX_BENCH]]   (default: build/demo, build/test/bench/flux_bench)
set -euo pipefail
cd "$(dirname "$0")/.."
demo="${1:-build/demo}"
bench="${2:-build/test/bench/flux_bench}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$demo/fixtures/make_sample_disk" --container scp "$scratch/clean.scp"
"$demo/fixtures/make_sample_disk" --jitter 150 --container scp "$scratch/jitter-150ns.scp"
for disk in clean jitter-150ns; do
    read -r cut every < <("$bench" --transitions "$scratch/$disk.scp")
    for option in cut -o; do
        transitions=$cut
        options=()
        if [[ $option == -o ]]; then
            transitions=$every
            options=(-o)
        fi
        instructions="$(env -i PATH="$PATH" bench/run-cost.sh "${options[@]}" "$demo/tool/d88cut" \
            "$scratch/$disk.scp" | awk '/^instructions:/ { gsub(",", "", $2); print $2 }')"
        awk -v name="$disk.scp, $option" -v i="$instructions" -v t="$transitions" \
            'BEGIN { printf "%s: %d instructions, %d transitions: %.2f a transition\n", name, i, t, i / t }'
    done
done
