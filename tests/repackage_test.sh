#!/usr/bin/env bash
# Packs the build again into a scratch folder, after the clock has moved on; each package must
# come out byte for byte as it did:
#   repackage_test.sh CPACK PACKAGE...   (run in the build folder)
set -uo pipefail
cpack=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A time that leaked into a package would then differ.
while [ "$(date +%s)" -le "$(stat -c %Y "$1")" ]; do
    sleep 0.2
done
if ! "$cpack" --config CPackConfig.cmake -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    exit 1
fi
failures=0
for package in "$@"; do
    if cmp "$package" "$scratch/$package"; then
        echo "ok: $package is made again byte for byte"
    else
        echo "FAILED: $package differs when made again"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ]
