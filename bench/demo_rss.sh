#!/usr/bin/env bash
# The demo's memory while it runs by itself: starts the demo (window and engine against the
# sandbox, in its browser) for SECONDS and samples the demo process's RSS every 10 s. Prints the
# samples to standard error and "RESULT demo_rss_* ours VALUE" lines: the RSS after the first
# minute (start-up and first cycles done), at the end, and the growth between them in percent.
# Needs a display (run under xvfb-run).
#
#   bench/demo_rss.sh DEMO_BINARY SECONDS
set -euo pipefail
demo=$1
seconds=$2
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
# Its own home, so the demo's profile and the browser's folders go away with the run.
mkdir -p "$work/home" "$work/tmp"
HOME=$work/home TMPDIR=$work/tmp XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config \
    XDG_CACHE_HOME=$work/home/cache "$demo" --duration "$seconds" > "$work/demo.log" 2>&1 &
pid=$!
rss() { awk '/^VmRSS:/ { printf "%.2f", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null; }
first=
last=
elapsed=0
while kill -0 "$pid" 2>/dev/null && [ "$elapsed" -lt "$seconds" ]; do
    sleep 10
    elapsed=$((elapsed + 10))
    now=$(rss || true)  # empty once the demo has ended by itself
    [ -z "$now" ] && break
    echo "demo RSS at ${elapsed} s: $now MB" >&2
    [ "$elapsed" = 60 ] && first=$now
    last=$now
done
if [ -n "$first" ] && [ -n "$last" ]; then
    echo "RESULT demo_rss_first ours $first"
    echo "RESULT demo_rss_last ours $last"
    awk -v a="$first" -v b="$last" 'BEGIN { printf "RESULT demo_rss_growth ours %.3f\n", (b - a) / a * 100 }'
else
    echo "the demo ended before its first minute; see its log:" >&2
    tail -20 "$work/demo.log" >&2
fi
