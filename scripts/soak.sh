#!/bin/bash
# The soak of the test suite (tests/faults/soak_e2e_test.cpp) with the resident memory of the
# process sampled as it runs: a thousand FAST tests on a small simulated disc, then a thousand
# hardware tests on a large one, headless on the virtual clock.
#   scripts/soak.sh [BUILD_DIR]     (default build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/trevik30.vfx" "$work/"
echo '{"preset": "52x", "disc": {"sectors": 2000}}' > "$work/tiny.json"

fast="enter,enter,enter,enter,wait:8s,enter"
hard="enter,enter,enter,right,right,right,right,enter,enter,enter"
for _ in $(seq 2 1000); do
    fast="$fast,enter,wait:3s,enter"
    hard="$hard,enter,enter,enter,enter"
done
fast="$fast,esc,esc,enter"
hard="$hard,esc,enter"

# soak NAME SIM KEYS: runs trevik, samples VmRSS every 50 ms, prints the figures.
soak() {
    local name=$1 sim=$2 keys=$3
    (cd "$work" && exec "$build/trevik" --sim "$sim" --headless --keys "$keys" -- /DEBUG \
        > "$work/$name.out" 2> "$work/$name.err") &
    local pid=$! samples=()
    local start=$SECONDS
    while kill -0 "$pid" 2> /dev/null; do
        local rss
        rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2> /dev/null || true)
        [ -n "$rss" ] && samples+=("$rss")
        sleep 0.05
    done
    wait "$pid" && code=0 || code=$?
    local n=${#samples[@]}
    local skip=$((n / 10))
    local min=${samples[$skip]} max=${samples[$skip]}
    for s in "${samples[@]:$skip}"; do
        ((s < min)) && min=$s
        ((s > max)) && max=$s
    done
    printf '%-9s exit %d, %d s, %d samples: VmRSS first %d KB, after 10%% %d KB, last %d KB, ' \
        "$name" "$code" $((SECONDS - start)) "$n" "${samples[0]}" "${samples[$skip]}" \
        "${samples[$((n - 1))]}"
    printf 'from 10%% on min %d KB max %d KB\n' "$min" "$max"
    grep -q "Abnormal Heap size" "$work/$name.out" && echo "$name: far heap differs" && return 1
    [ "$code" = 0 ]
}
soak fast tiny.json "$fast"
soak hardware 52x "$hard"
