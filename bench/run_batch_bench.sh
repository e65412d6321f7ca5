#!/usr/bin/env bash
# The per-question engine cost side by side: our batch processor (bench_batch) and the same steps
# through playwright-core (batch_bench.mjs) on one headless Chromium and one sandbox marketplace,
# each round 20 fresh questions per side, alternating who goes first. Prints every round's
# "RESULT batch_* ours|ref VALUE" lines; asserts nothing.
#
#   bench/run_batch_bench.sh [BUILD_DIR]      (ROUNDS=5 rounds, QUESTIONS=20 per batch)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${ROUNDS:-5}
questions=${QUESTIONS:-20}
bin=$build/bench/bench_batch
sandbox=$build/sandbox/quillory-sandbox
for binary in "$bin" "$sandbox"; do
    if [ ! -x "$binary" ]; then
        echo "missing $binary: cmake --build $build --target bench_batch quillory-sandbox" >&2
        exit 1
    fi
done
# shellcheck source=browser_start.sh
. "$here/browser_start.sh"

# Enough plain questions (a $40 budget, three days) that every batch gets fresh ones.
total=$((rounds * 2 * questions + 5))
awk -v total="$total" 'BEGIN {
    printf "{\"name\": \"bench\", \"accounts\": [{\"username\": \"tutor\", \"password\": \"secret\"}],\n \"questions\": [\n"
    for (i = 0; i < total; i++) {
        printf "  {\"id\": \"%d\", \"slug\": \"bench-question\", \"title\": \"Bench question %d\", \"price_text\": \"$40\", \"deadline_in_hours\": 72}%s\n", 7000 + i, 7000 + i, i + 1 < total ? "," : ""
    }
    printf " ]\n}\n"
}' > "$work/scenario.json"

"$sandbox" --scenario "$work/scenario.json" > "$work/sandbox.txt" 2>&1 &
server_pid=$!
wait_for_line "$work/sandbox.txt" 'listening on' || true
base=$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$work/sandbox.txt" | head -n 1)
if [ -z "$base" ]; then
    echo "the sandbox did not start:" >&2
    cat "$work/sandbox.txt" >&2
    exit 1
fi

start_chromium

"$bin" signin "$endpoint" "$base"
next=7000
for round in $(seq "$rounds"); do
    ours=("$bin" run "$endpoint" "$base" "$next" "$questions")
    theirs=(env TMPDIR="$work/tmp" node "$here/batch_bench.mjs" "$endpoint" "$base"
            "$((next + questions))" "$questions")
    next=$((next + 2 * questions))
    if [ $((round % 2)) = 1 ]; then
        "${ours[@]}" 2>> "${OURS_LOG:-$work/ours.log}"
        "${theirs[@]}"
    else
        "${theirs[@]}"
        "${ours[@]}" 2>> "${OURS_LOG:-$work/ours.log}"
    fi
done
