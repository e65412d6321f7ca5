#!/usr/bin/env bash
# The demo's --check-pages in the browser the engine starts, against the local marketplace: every
# row the pages show is found and the exit status is 0; with the bid form's pay-now field renamed
# that row is not found and the exit status is 1. Nothing is bid either time.
#   demo_check_pages.sh DEMO_EXECUTABLE
set -euo pipefail
demo=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"

scenario() {  # $1: the faults object
    cat <<JSON
{"name": "check", "accounts": [{"username": "demo-tutor", "password": "demo-pass"}],
 "questions": [{"title": "Solve a pair of linear equations", "deadline_in_hours": 48}],
 "faults": $1}
JSON
}
scenario '{}' >"$tmp/plain.json"
scenario '{"renamed": [{"from": "teacher.forms.bid.payNow", "to": "teacher.forms.bid.amountNow"}]}' \
    >"$tmp/renamed.json"

status=0
fail() { echo "FAIL: $*"; status=1; }
row() { grep -E "^$1 +$2 " "$3" >/dev/null; }

code=0
"$demo" --check-pages --hidden --scenario "$tmp/plain.json" >"$tmp/plain.out" 2>&1 || code=$?
[ "$code" = 0 ] || fail "plain pages: exit status $code"
for key in login_username question_list_item detail_place_bid_button bid_form bid_pay_now_input \
    bid_submit_button; do
    row "$key" found "$tmp/plain.out" || fail "plain pages: $key not found"
done
row sponsor_button 'not checked' "$tmp/plain.out" || fail "plain pages: sponsor_button was checked"
grep -q 'recorded 0 bids' "$tmp/plain.out" || fail "plain pages: a bid was placed"

code=0
"$demo" --check-pages --hidden --scenario "$tmp/renamed.json" >"$tmp/renamed.out" 2>&1 || code=$?
[ "$code" = 1 ] || fail "renamed field: exit status $code"
row bid_pay_now_input 'not found' "$tmp/renamed.out" || fail "renamed field: row not red"
row bid_pay_later_input found "$tmp/renamed.out" || fail "renamed field: other row not found"
grep -q 'recorded 0 bids' "$tmp/renamed.out" || fail "renamed field: a bid was placed"

if [ "$status" != 0 ]; then
    for f in plain renamed; do echo "--- $f"; cat "$tmp/$f.out"; done
fi
exit $status
