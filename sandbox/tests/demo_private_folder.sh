#!/usr/bin/env bash
# Two demos started together each get a fresh folder of their own, private to the user (0700),
# with their browser's profile inside; Ctrl+C in the middle of a run ends each, and each removes
# its folder.
#   demo_private_folder.sh DEMO_EXECUTABLE
set -euo pipefail
# shellcheck source=wait_for_line.sh
source "$(dirname "${BASH_SOURCE[0]}")/wait_for_line.sh"
demo=$1
tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
export TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"

# Pauses shortened; the browser's start-up budget kept.
for n in 1 2; do
    "$demo" --console --hidden --pace 0.2 >"$tmp/out$n" 2>&1 &
    pids+=($!)
done

status=0
fail() { echo "FAIL: $*"; status=1; }
folder_of() { sed -n 's/^.*Demo folder: //p' "$tmp/out$1" | head -n 1; }
# Bidding: the browser runs on the demo's profile.
for n in 1 2; do
    wait_for_line 'Processing batch of' "$tmp/out$n" "${pids[$((n - 1))]}" ||
        fail "demo $n never reached a batch"
done
f1=$(folder_of 1)
f2=$(folder_of 2)
[ -n "$f1" ] && [ -n "$f2" ] || fail "a demo did not name its folder"
[ "$f1" != "$f2" ] || fail "both demos use $f1"
for f in "$f1" "$f2"; do
    case $f in "$TMPDIR"/quillory-demo-*) ;; *) fail "$f is not a fresh folder in the temporary folder" ;; esac
    mode=$(stat -c %a "$f" 2>/dev/null || echo gone)
    [ "$mode" = 700 ] || fail "$f has mode $mode, not 700"
    pgrep -u "$(id -u)" -f -- "--user-data-dir=$f" >/dev/null || fail "no browser runs on $f"
done

for n in 1 2; do
    kill -INT "${pids[$((n - 1))]}" 2>/dev/null || true
done
for n in 1 2; do
    wait "${pids[$((n - 1))]}" || fail "demo $n ended with status $?"
done
pids=()
left=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'quillory-demo-*')
[ -z "$left" ] || fail "left behind: $left"
for f in "$f1" "$f2"; do
    [ -z "$f" ] || ! pgrep -u "$(id -u)" -f -- "$f" >/dev/null || fail "a process still uses $f"
done
if [ $status -ne 0 ]; then
    for n in 1 2; do
        echo "--- demo $n"
        tail -n 20 "$tmp/out$n"
    done
fi
exit $status
