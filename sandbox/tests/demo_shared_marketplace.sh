#!/usr/bin/env bash
# Two demos started together on one running marketplace, each signed in to its own account with
# --marketplace and --user, both bid on the same question: the marketplace's record holds a bid
# from each account. A marketplace that is not on this machine, or no account name, is refused
# before anything starts.
#   demo_shared_marketplace.sh DEMO_EXECUTABLE SANDBOX_EXECUTABLE
set -euo pipefail
# shellcheck source=wait_for_line.sh
source "$(dirname "${BASH_SOURCE[0]}")/wait_for_line.sh"
demo=$1
sandbox=$2
tmp=$(mktemp -d)
pids=()
market=
cleanup() {
    for pid in "${pids[@]}" $market; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
export TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"

status=0
fail() { echo "FAIL: $*"; status=1; }

# Refused up front, with the reason on standard error.
while IFS='|' read -r why option value expected; do
    code=0
    "$demo" --console --hidden "$option" "$value" >"$tmp/refused.out" 2>&1 || code=$?
    [ "$code" = 1 ] || fail "$why: exit status $code"
    grep -qF -- "$expected" "$tmp/refused.out" || fail "$why: no '$expected' in: $(cat "$tmp/refused.out")"
    ! grep -q 'Demo folder' "$tmp/refused.out" || fail "$why: the demo started anyway"
done <<'CASES'
another machine|--marketplace|http://192.0.2.1:8080|--marketplace needs http://127.0.0.1:PORT
not http|--marketplace|https://127.0.0.1:8080|--marketplace needs http://127.0.0.1:PORT
a path after the port|--marketplace|http://127.0.0.1:8080/market|scheme://host[:port]
a blank account|--user|  |--user needs an account name
CASES

cat >"$tmp/scenario.json" <<'JSON'
{"name": "shared",
 "accounts": [{"username": "tutor-a", "password": "demo-pass"},
              {"username": "tutor-b", "password": "demo-pass"}],
 "questions": [{"title": "Solve a pair of linear equations", "deadline_in_hours": 48}]}
JSON
"$sandbox" --scenario "$tmp/scenario.json" --record "$tmp/record.json" >"$tmp/market.out" 2>&1 &
market=$!
for _ in $(seq 1 100); do
    grep -q 'listening on ' "$tmp/market.out" && break
    sleep 0.1
done
address=$(sed -n 's/^.*listening on //p' "$tmp/market.out")
[ -n "$address" ] || { echo "FAIL: the marketplace did not start: $(cat "$tmp/market.out")"; exit 1; }

# Pauses shortened; the browser's start-up budget kept.
for account in tutor-a tutor-b; do
    "$demo" --console --hidden --pace 0.2 --marketplace "$address" --user "$account" \
        >"$tmp/$account.out" 2>&1 &
    pids+=($!)
done
n=0
for account in tutor-a tutor-b; do
    wait_for_line 'question: .*\| Bid (& Sponsor )?Successful' "$tmp/$account.out" "${pids[$n]}" ||
        fail "$account never bid"
    n=$((n + 1))
done
for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
for pid in "${pids[@]}"; do wait "$pid" || fail "a demo ended with status $?"; done
pids=()
kill -INT "$market"
wait "$market" || fail "the marketplace ended with status $?"
market=
# The record is written with an indent of 4: the bids are the lines of the top-level "bids" array.
sed -n '/^    "bids": \[/,/^    \]/p' "$tmp/record.json" >"$tmp/bids.json"
for account in tutor-a tutor-b; do
    grep -qF "\"username\": \"$account\"" "$tmp/bids.json" || fail "no bid of $account in the record"
done
if [ $status -ne 0 ]; then
    for account in tutor-a tutor-b; do
        echo "--- $account"
        tail -n 30 "$tmp/$account.out"
    done
fi
exit $status
