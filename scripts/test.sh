#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: in the release build and in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer; then runs every fuzz target
# for a few seconds over its corpus (FUZZ_SECONDS, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
(cd build && ctest --output-on-failure -j "$jobs")

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVIK_SANITIZE=ON -DTREVIK_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs")

scripts/fuzz.sh all "${FUZZ_SECONDS:-10}"
