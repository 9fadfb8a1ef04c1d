#!/usr/bin/env bash
# Runs the fuzz targets of tests/fuzz: scripts/fuzz.sh TARGET|all [SECONDS]
#
# Builds the fuzz tree (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs one
# target, or every target side by side, for SECONDS each (default 60) over its seed corpus in
# tests/fuzz/corpus/TARGET and the inputs it found before (FUZZ_WORK/corpus/TARGET). Prints a
# line of figures per target and exits non-zero when any target found a fault; the input that
# shows it is kept as FUZZ_WORK/TARGET-crash-... (or -timeout-, -oom-, -leak-).
#
#   FUZZ_BUILD  the build tree (default build-fuzz)
#   FUZZ_WORK   where found inputs, logs and findings go (default FUZZ_BUILD/fuzz-work)
#   FUZZ_JOBS   targets run at once for "all" (default: the number of processors, at most 6)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/fuzz.sh TARGET|all [SECONDS]" >&2
    exit 64
fi
what="$1"
seconds="${2:-60}"
build="${FUZZ_BUILD:-build-fuzz}"
work="${FUZZ_WORK:-$build/fuzz-work}"
jobs="${FUZZ_JOBS:-$(nproc)}"
[ "$jobs" -le 6 ] || jobs=6
[ "$jobs" -ge 1 ] || jobs=1

targets=()
for f in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$f" _fuzz.cpp)
    if [ "$what" = all ] || [ "$what" = "$name" ]; then
        targets+=("$name")
    fi
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz.sh: no target '$what'" >&2
    exit 64
fi

CC=clang CXX=clang++ scripts/build.sh "$build" -DTREVIK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p "$work"

run_one() {
    local name="$1"
    local found="$work/corpus/$name"
    mkdir -p "$found"
    local dict=()
    [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
    # New inputs go into the first corpus directory, never into the seeds.
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "${dict[@]}" \
        -artifact_prefix="$work/$name-" "$found" "tests/fuzz/corpus/$name" \
        >"$work/$name.log" 2>&1
}

summary() {
    local name="$1" rc="$2" log="$work/$1.log"
    local execs rate cov ft
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1 || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    local verdict="no finding"
    [ "$rc" -eq 0 ] || verdict="FINDING (exit $rc, see $log)"
    printf '%-13s %4ss  %10s execs  %7s exec/s  cov %5s  ft %6s  %s\n' "$name" "$seconds" \
        "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$verdict"
}

declare -A pids=()
declare -A codes=()
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run_one "$name" &
    pids[$name]=$!
done
failed=0
for name in "${targets[@]}"; do
    rc=0
    wait "${pids[$name]}" || rc=$?
    codes[$name]=$rc
    [ "$rc" -eq 0 ] || failed=1
done
for name in "${targets[@]}"; do
    summary "$name" "${codes[$name]}"
done
exit "$failed"
