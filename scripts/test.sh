#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: in the release build and in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer. The release build is also
# installed into a temporary prefix and packaged, and both installed programs run the demo;
# its binaries also go through the VM tests. Last, every fuzz target runs for a few seconds
# over its corpus (FUZZ_SECONDS, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
(cd build && ctest --output-on-failure -j "$jobs")
scripts/check-install.sh build
# The real CD-ROM stack: the release binaries in VMs (scripts/vm-test.sh says how).
scripts/vm-test.sh build

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVIK_SANITIZE=ON -DTREVIK_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs")

scripts/fuzz.sh all "${FUZZ_SECONDS:-10}"
