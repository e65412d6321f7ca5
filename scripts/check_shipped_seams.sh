#!/usr/bin/env bash
# The shipped program must hold none of the test seams (browser::testing, the marketplace, session
# and log overrides): they point the engine at a local marketplace or a scripted browser.
#   check_shipped_seams.sh <program>
set -euo pipefail
program=$1
symbols=$(nm -C "$program")
# A program without symbols would pass for the wrong reason.
if ! grep -q 'browser::marketplace_base_url' <<<"$symbols"; then
    echo "no symbol table to check in $program" >&2
    exit 1
fi
if hits=$(grep -E 'browser::testing::' <<<"$symbols"); then
    echo "the shipped program holds test seams:" >&2
    echo "$hits" >&2
    exit 1
fi
echo "no test seams in $program"
