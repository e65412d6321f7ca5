#!/usr/bin/env bash
# Side-by-side benchmark of our DevTools client against playwright-core on one headless
# Chromium, alternating the two clients; prints the medians and the ratio ours/theirs. The
# evaluate case also runs the minimal client's bare Runtime.evaluate round trip. The
# navigation case also runs a minimal hand-written client (devtools_floor.mjs) in turn with them:
# what it measures beyond the browser's navigation timing is the browser's own work outside that
# timing, which both clients pay as well.
#
#   bench/run_devtools_bench.sh [BUILD_DIR]      (default: build; ROUNDS=5 rounds)
#
# Then our client's two transports side by side on one browser of its own that serves both (the
# private DevTools pipe and a WebSocket on a debugging port), alternating: evaluate and
# wait+click+fill.
#
# IDLE_SECONDS=S also measures both clients idle for S seconds with a page open (once).
# RESULTS=FILE appends every round's figures to FILE as "RESULT devtools_CASE ours|ref MS" lines
# (scripts/bench.sh collects them into its table).
#
# Build first: cmake --build BUILD_DIR --target bench_devtools. playwright-core is installed
# into bench/node_modules on first use (npm install).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bench/bench_devtools
rounds=${ROUNDS:-5}

if [ ! -x "$bin" ]; then
    echo "missing $bin: cmake --build $build --target bench_devtools" >&2
    exit 1
fi
# shellcheck source=browser_start.sh
. "$here/browser_start.sh"
start_chromium

"$bin" serve > "$work/server.txt" &
server_pid=$!
if ! wait_for_line "$work/server.txt" '^port '; then
    echo "the page server did not start:" >&2
    cat "$work/server.txt" >&2
    exit 1
fi
base=http://127.0.0.1:$(awk '/^port /{print $2}' "$work/server.txt")

version=$( (command -v curl > /dev/null && curl -s "$endpoint/json/version") | sed -n 's/.*"Browser": *"\([^"]*\)".*/\1/p' || true)
echo "Browser: ${version:-unknown}, $rounds rounds, clients alternating"

declare -A counts=([evaluate]=1000 [action]=200 [navigate]=50)
for round in $(seq "$rounds"); do
    for name in evaluate action navigate; do
        ours=("$bin" run "$endpoint" "$base" "$name" "${counts[$name]}")
        # Its temporary folders (playwright-artifacts-*) go into our work folder.
        theirs=(env TMPDIR="$work/tmp" node "$here/devtools_bench.mjs" "$endpoint" "$base" "$name"
                "${counts[$name]}")
        # Alternate who goes first, so neither side always meets a freshly used tab.
        if [ "$name" = navigate ] || [ "$name" = evaluate ]; then
            floor=(node "$here/devtools_floor.mjs" "$endpoint" "$base" "$name" "${counts[$name]}")
            case $((round % 3)) in
                1) order=(ours theirs floor) ;;
                2) order=(theirs floor ours) ;;
                *) order=(floor ours theirs) ;;
            esac
            for side in "${order[@]}"; do
                case $side in
                    ours) "${ours[@]}" >> "$work/results.txt" ;;
                    theirs) "${theirs[@]}" >> "$work/results.txt" ;;
                    floor) "${floor[@]}" >> "$work/results.txt" ;;
                esac
            done
        elif [ $((round % 2)) = 1 ]; then
            "${ours[@]}" >> "$work/results.txt"
            "${theirs[@]}" >> "$work/results.txt"
        else
            "${theirs[@]}" >> "$work/results.txt"
            "${ours[@]}" >> "$work/results.txt"
        fi
    done
done

# Idle: both clients at once (they only wait), IDLE_SECONDS long (0: skipped).
idle=${IDLE_SECONDS:-0}
if [ "$idle" != 0 ]; then
    "$bin" run "$endpoint" "$base" idle "$idle" >> "$work/results.txt" &
    idle_ours=$!
    env TMPDIR="$work/tmp" node "$here/devtools_bench.mjs" "$endpoint" "$base" idle "$idle" \
        >> "$work/results.txt"
    wait "$idle_ours"
fi

awk -v rounds="$rounds" '
    function median(list,    n, i, j, t, a) {
        n = split(list, a, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {
        split($3, kv, "="); value[$1 "," $2] = value[$1 "," $2] " " kv[2]
        # The n-th round of each side, to subtract the floor of the same round.
        round_value[$1 "," $2 "," ++seen[$1 "," $2]] = kv[2]
    }
    # Each round of `side` minus the floor of the same round.
    function beyond_floor(side,    n, i, list) {
        n = seen[side ",navoverhead"] < seen["floor,navoverhead"] ? seen[side ",navoverhead"] : seen["floor,navoverhead"]
        for (i = 1; i <= n; i++) list = list " " (round_value[side ",navoverhead," i] - round_value["floor,navoverhead," i])
        return list
    }
    END {
        target["evaluate"] = "<= 0.35"; target["action"] = "<= 0.5"; target["navigate"] = "-"
        target["navoverhead"] = "<= 0.5"; target["idle"] = "-"
        label["evaluate"] = "(a) 1000 x evaluate(\"1+1\")"
        label["action"] = "(b) 200 x wait for selector + click + fill"
        label["navigate"] = "(c) 50 x goto, domcontentloaded"
        label["navoverhead"] = "(c) client time - browser time per goto"
        label["idle"] = "idle with a page open, % of a core"
        printf "%-46s %12s %12s %8s %8s\n", "case (median of per-operation times)", "ours ms", "theirs ms", "ratio", "target"
        split("evaluate action navigate navoverhead idle", names, " ")
        for (k = 1; k <= 5; k++) {
            if (!(("ours," names[k]) in value)) continue
            name = names[k]
            o = median(value["ours," name]); t = median(value["theirs," name])
            printf "%-46s %12.4f %12.4f %8.3f %8s\n", label[name], o, t, (t > 0 ? o / t : 0), target[name]
        }
        if (("floor,evaluate") in value) {
            printf "%-46s %12.4f %12s %8s %8s\n", "(a) a minimal client: evaluate(\"1+1\")", median(value["floor,evaluate"]), "-", "-", "-"
        }
        if (("floor,navoverhead") in value) {
            f = median(value["floor,navoverhead"])
            printf "%-46s %12.4f %12s %8s %8s\n", "(c) a minimal client: its time - browser time", f, "-", "-", "-"
            o = median(beyond_floor("ours")); t = median(beyond_floor("theirs"))
            printf "%-46s %12.4f %12.4f %8s %8s\n", "(c) client time - the minimal client, per round", o, t, "-", "-"
        }
    }' "$work/results.txt"

# Our two transports: pipe beside WebSocket, one browser, the same tab.
HOME="$work/home" TMPDIR="$work/tmp" "$bin" transports "${CHROMIUM:-chromium}" "$base" "$rounds" \
    > "$work/transports.txt"
echo
awk '
    function median(list,    n, i, j, t, a) {
        n = split(list, a, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { split($3, kv, "="); value[$1 "," $2] = value[$1 "," $2] " " kv[2] }
    END {
        label["evaluate"] = "(a) 1000 x evaluate(\"1+1\")"
        label["action"] = "(b) 200 x wait for selector + click + fill"
        printf "%-46s %12s %12s %8s %8s\n", "our transports (median per operation)", "pipe ms", "websocket ms", "ratio", "target"
        split("evaluate action", names, " ")
        for (k = 1; k <= 2; k++) {
            p = median(value["pipe," names[k]]); w = median(value["websocket," names[k]])
            printf "%-46s %12.4f %12.4f %8.3f %8s\n", label[names[k]], p, w, (w > 0 ? p / w : 0), "<= 1"
        }
    }' "$work/transports.txt"

if [ -n "${RESULTS:-}" ]; then
    awk '{ split($3, kv, "="); print "RESULT devtools_pipe_" $2 " " ($1 == "pipe" ? "ours" : "ref") " " kv[2] }' \
        "$work/transports.txt" >> "$RESULTS"
fi

if [ -n "${RESULTS:-}" ]; then
    awk '{
            split($3, kv, "=")
            if ($1 == "floor") {
                floor[$2, ++floors[$2]] = kv[2]
                print "RESULT devtools_" $2 "_floor ours " kv[2]
            } else {
                side = $1 == "ours" ? "ours" : "ref"
                print "RESULT devtools_" $2 " " side " " kv[2]
                client[side, $2, ++clients[side, $2]] = kv[2]
            }
        }
        END {
            # What each client spends beyond the floor of the same round.
            split("evaluate navoverhead", cases, " ")
            for (c = 1; c <= 2; c++) {
                for (i = 1; (("ours", cases[c], i) in client) && ((cases[c], i) in floor); i++)
                    print "RESULT devtools_" cases[c] "_beyond_floor ours " client["ours", cases[c], i] - floor[cases[c], i]
                for (i = 1; (("ref", cases[c], i) in client) && ((cases[c], i) in floor); i++)
                    print "RESULT devtools_" cases[c] "_beyond_floor ref " client["ref", cases[c], i] - floor[cases[c], i]
            }
        }' "$work/results.txt" >> "$RESULTS"
fi
