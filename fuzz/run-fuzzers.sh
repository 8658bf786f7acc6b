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
mkdir -p "$corpus/seeds" "$corpus/pairs" "$corpus/flux/scp" "$corpus/flux/kryoflux" \
    "$corpus/flux/hfe"
"$build/fuzz/make_fuzz_corpus" "$corpus/seeds" "$corpus/pairs" "$corpus/flux"
# The whole run takes two dumps, one as long as a headerless image of the disk, 1,261,568 bytes,
# and a small one beside it. A flux file of a short track or two is a few KiB. The HFE writer's
# input is a track number and 32 records of four bytes, found from nothing.
mkdir -p "$corpus/none"
for target in d88_reader_fuzz:131072:seeds d88cut_run_fuzz:1400000:pairs \
    scp_fuzz:65536:flux/scp kryoflux_fuzz:65536:flux/kryoflux hfe_fuzz:65536:flux/hfe \
    hfe_write_fuzz:129:none; do
    IFS=: read -r target max_len seeds <<<"$target"
    mkdir -p "$corpus/$target"
    echo "== $target for ${seconds}s"
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 \
        -print_final_stats=1 -artifact_prefix="$build/finding-$target-" \
        "$corpus/$target" "$corpus/$seeds"
done
