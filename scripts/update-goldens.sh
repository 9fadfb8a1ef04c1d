#!/usr/bin/env bash
# Rebuilds the test programs and replaces the golden pictures in tests/golden/ with what the
# golden tests draw now: scripts/update-goldens.sh [BUILD_DIR] (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja >/dev/null
fi
cmake --build "$dir"
TREVIK_UPDATE_GOLDENS=1 ctest --test-dir "$dir" -R Golden --output-on-failure
git status --short tests/golden 2>/dev/null || true
