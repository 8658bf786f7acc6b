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
for target in d88_reader_fuzz d88cut_run_fuzz; do
    mkdir -p "$corpus/$target"
    echo "== $target for ${seconds}s"
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len=131072 -timeout=60 \
        -print_final_stats=1 -artifact_prefix="$build/finding-$target-" \
        "$corpus/$target" "$corpus/seeds"
done
