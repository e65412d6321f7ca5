#!/usr/bin/env bash
# Side-by-side benchmark of waits for an element: our client and playwright-core on one headless
# Chromium, each waiting COUNT times for an element the page inserts at a random time 50-1000 ms
# after the wait starts (the same delays on both sides); prints the latency from insertion to the
# wait's end, p50 / p95 / max per side and round.
#
#   bench/run_element_wait_bench.sh [BUILD_DIR]      (default: build; ROUNDS=1, COUNT=200)
#
# RESULTS=FILE appends "RESULT element_wait_p50|p95|max ours|ref MS" lines to FILE.
# Build first: cmake --build BUILD_DIR --target bench_element_wait.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bench/bench_element_wait
rounds=${ROUNDS:-1}
count=${COUNT:-200}

if [ ! -x "$bin" ]; then
    echo "missing $bin: cmake --build $build --target bench_element_wait" >&2
    exit 1
fi
# shellcheck source=browser_start.sh
. "$here/browser_start.sh"
start_chromium

for round in $(seq "$rounds"); do
    seed=$((round * 7919))
    ours=("$bin" "$endpoint" "$count" "$seed")
    theirs=(env TMPDIR="$work/tmp" node "$here/element_wait_bench.mjs" "$endpoint" "$count" "$seed")
    if [ $((round % 2)) = 1 ]; then
        "${ours[@]}" | tee -a "$work/results.txt"
        "${theirs[@]}" | tee -a "$work/results.txt"
    else
        "${theirs[@]}" | tee -a "$work/results.txt"
        "${ours[@]}" | tee -a "$work/results.txt"
    fi
done

if [ -n "${RESULTS:-}" ]; then
    awk '{
            side = $1 == "ours" ? "ours" : "ref"
            for (i = 3; i <= 5; i++) {
                split($i, kv, "="); sub(/_ms$/, "", kv[1])
                print "RESULT element_wait_" kv[1] " " side " " kv[2]
            }
        }' "$work/results.txt" >> "$RESULTS"
fi
