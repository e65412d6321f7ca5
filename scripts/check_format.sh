#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format (the root .clang-format) makes
# of it, and names the files. Usage: check_format.sh [clang-format binary]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
format=${1:-clang-format}
cd "$root"
# Tracked files when this is a checkout, else every C++ file of our own folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
else
    mapfile -t files < <(find src tests sandbox bench fuzz cmake -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "no C++ sources found under $root" >&2
    exit 1
fi
status=0
for file in "${files[@]}"; do
    [ -f "$file" ] || continue # deleted in the work tree but not yet in the index
    if ! "$format" --dry-run -Werror "$file" >/dev/null 2>&1; then
        echo "not formatted: $file (run: clang-format -i $file)"
        status=1
    fi
done
[ $status -eq 0 ] && echo "${#files[@]} files formatted"
exit $status
