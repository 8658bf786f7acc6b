#!/usr/bin/env bash
# Lint gates: clang-tidy over the reader and the tool, clang-format over every C++ file.
#   cmake/lint.sh [BUILD_DIR]   (default build/test; it needs its compile_commands.json)
# Exits non-zero on the first finding of either.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/test}"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure that build first (cmake --preset test)" >&2
    exit 2
fi
echo "== clang-tidy over image/ and tool/"
# Its count of the system headers' warnings, which it does not show, is only noise.
{ clang-tidy --quiet -p "$build" image/*.cpp tool/*.cpp 2>&1; } |
    { grep -v 'warnings\? generated\.$' || true; }
echo "== clang-format over every C++ file"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "lint: nothing found"
