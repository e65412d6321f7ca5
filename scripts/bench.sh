#!/usr/bin/env bash
# Every benchmark, one table: builds the benchmarks (release), runs each in alternating rounds
# and prints metric, ours, reference, ratio and target, each figure the median of its rounds with
# the min-max beside it. Asserts nothing: it prints what it measured. Not part of the test
# command or CI.
#
#   bash scripts/bench.sh [--rounds N] [--demo-minutes M] [--skip-demo] [--wait-rounds N]
#                         [--wait-count N] [--profiles N] [--profiles-minutes M]
#                         [--posting-questions N] [BUILD_DIR]
#
# Default: 5 rounds, one round of 200 element waits per side, 30 questions from posting to bid
# (table and chart, build folder's posting_chart.png; 0 skips them), 10 demos at once for 10 minutes
# (--profiles-minutes 0 skips them), the demo's memory over 10 minutes (after its first) once, BUILD_DIR
# build/bench. BENCH_JOBS=N caps the build's jobs (default: every core). BENCH_KEEP=FILE keeps the raw figures (and FILE.log, the benchmarks' own output).
# playwright-core is installed into bench/node_modules on first use (npm). About 50 minutes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"

rounds=5
demo_minutes=10
# One round of 200 waits per side is the measure; each takes about two minutes.
wait_rounds=1
wait_count=200
profiles=10
profiles_minutes=10
posting_questions=30
build=$root/build/bench
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --demo-minutes) demo_minutes=$2; shift 2 ;;
        --skip-demo) demo_minutes=0; shift ;;
        --wait-rounds) wait_rounds=$2; shift 2 ;;
        --wait-count) wait_count=$2; shift 2 ;;
        --profiles) profiles=$2; shift 2 ;;
        --posting-questions) posting_questions=$2; shift 2 ;;
        --profiles-minutes) profiles_minutes=$2; shift 2 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) build=$1; shift ;;
    esac
done

qbb_install_deps "${QBB_BENCH_PACKAGES[@]}"
command -v npm > /dev/null || qbb_install_deps npm

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
ninja -C "$build" -j "${BENCH_JOBS:-$(nproc)}" bench_devtools bench_bookkeeping bench_dashboard bench_startup \
    bench_batch bench_element_wait bench_posting quillory-sandbox quillory-demo > "$build/bench-build.log" || {
    tail -30 "$build/bench-build.log" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results.txt
: > "$results"
started=$SECONDS
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"

# Each benchmark appends "RESULT metric ours|ref value" lines; its own chatter goes to a log.
on_display() {
    xvfb-run -a -s "-screen 0 1280x800x24" "$@"
}

echo "-- DevTools client ($rounds rounds), then both clients idle for 60 s"
RESULTS=$results ROUNDS=$rounds IDLE_SECONDS=60 bash "$root/bench/run_devtools_bench.sh" "$build" \
    > "$work/devtools.txt" 2>> "$work/bench.log"

echo "-- waits for an element: insertion to resolution, $wait_count waits per side ($wait_rounds round(s))"
RESULTS=$results ROUNDS=$wait_rounds COUNT=$wait_count bash "$root/bench/run_element_wait_bench.sh" \
    "$build" > "$work/element_wait.txt" 2>> "$work/bench.log"

echo "-- per-question engine cost ($rounds rounds of 20 questions per side, alternating)"
ROUNDS=$rounds bash "$root/bench/run_batch_bench.sh" "$build" >> "$results" 2>> "$work/bench.log"

echo "-- bookkeeping growth and dashboard refresh ($rounds rounds)"
for _ in $(seq "$rounds"); do
    "$build/bench/bench_bookkeeping" >> "$results" 2>> "$work/bench.log"
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_dashboard" >> "$results" 2>> "$work/bench.log"
done

echo "-- start-up: 10 cold starts per side, alternating; then the idle window for 60 s"
on_display "$build/bench/bench_startup" 10 >> "$results" 2>> "$work/bench.log"
on_display "$build/bench/bench_startup" idle 60 >> "$results" 2>> "$work/bench.log"

if [ "$posting_questions" != 0 ]; then
    echo "-- posting to bid: $posting_questions questions posted one at a time, default pacing"
    on_display "$build/bench/bench_posting" "$posting_questions" "$build/posting.csv" \
        > "$work/posting.txt" 2>> "$work/bench.log" || true
    grep '^RESULT ' "$work/posting.txt" >> "$results" || true
    /usr/bin/python3 "$root/bench/posting_chart.py" "$build/posting.csv" "$build/posting_chart.png" \
        2>> "$work/bench.log" && echo "   chart: $build/posting_chart.png"
fi

if [ "$profiles_minutes" != 0 ]; then
    echo "-- $profiles demos at once on one local marketplace for $profiles_minutes minutes (after their first): programs and browsers"
    on_display /usr/bin/python3 "$root/bench/profiles_load.py" "$build/sandbox/quillory-demo" "$profiles" \
        "$((profiles_minutes * 60))" >> "$results" 2>> "$work/bench.log"
fi

if [ "$demo_minutes" != 0 ]; then
    echo "-- the demo's memory over $demo_minutes minutes (once)"
    on_display bash "$root/bench/demo_rss.sh" "$build/sandbox/quillory-demo" \
        "$((demo_minutes * 60 + 60))" >> "$results" 2>> "$work/bench.log"
fi

echo "Finished in $((SECONDS - started)) s; load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo
awk -f "$root/bench/table.awk" "$results"
echo
if [ -s "$work/posting.txt" ]; then
    echo "Posting to bid, per question (ms):"
    grep -v '^RESULT ' "$work/posting.txt"
    echo
fi
echo "Per-case detail of the DevTools rounds:"
cat "$work/devtools.txt"
if [ -n "${BENCH_KEEP:-}" ]; then
    cp "$results" "$BENCH_KEEP"
    cp "$work/bench.log" "$BENCH_KEEP.log"
fi
