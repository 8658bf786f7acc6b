#!/usr/bin/env bash
# Builds the fuzz targets, makes their seed corpus and runs each for SECONDS (default 60).
# Exits non-zero on the first finding; the input that shows it is left in build/fuzz/.
set -euo pipefail
seconds="${1:-60}"
cd "$(dirname "$0")/.."
cmake --workflow --preset fuzz --fresh

build="$PWD/build/fuzz"
corpus="$build/corpus"
rm -rf "$corpus"
mkdir -p "$corpus/seeds"
"$build/fuzz/make_fuzz_corpus" "$corpus/seeds"
# The whole run takes inputs as long as a headerless image of the disk, 1,261,568 bytes, and more.
for target in d88_reader_fuzz:131072 d88cut_run_fuzz:1400000; do
    max_len=${target#*:}
    target=${target%:*}
    mkdir -p "$corpus/$target"
    echo "== $target for ${seconds}s"
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 \
        -print_final_stats=1 -artifact_prefix="$build/finding-$target-" \
        "$corpus/$target" "$corpus/seeds"
done
