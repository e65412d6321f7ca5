#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) on a machine made slow on purpose, to show that no test
# depends on the machine's speed: once while stress-ng keeps every core busy, once pinned to two
# cores with taskset. Prints each run's result, wall time and slowest tests. Never called by
# scripts/test.sh.
#
#   bash scripts/test-under-load.sh [--fresh] [--only stress|2cores] [--cores A,B] [--]
#                                   [test.sh phases...]
#
#   --fresh        run in a fresh clone of HEAD (in a temporary folder) instead of this tree
#   --only WHICH   one of the two runs
#   --cores A,B    the two cores of the 2-core run (default 0,1), e.g. for two runs side by side
#   phases         passed to scripts/test.sh, e.g. "release" for its release phase only
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"

fresh=0
runs=(stress 2cores)
cores=0,1
phases=()
while [ $# -gt 0 ]; do
    case $1 in
        --fresh) fresh=1 ;;
        --only)
            shift
            case ${1:-} in
                stress | 2cores) runs=("$1") ;;
                *)
                    echo "--only takes stress or 2cores" >&2
                    exit 2
                    ;;
            esac
            ;;
        --cores)
            shift
            if ! [[ ${1:-} =~ ^[0-9]+,[0-9]+$ ]]; then
                echo "--cores takes two core numbers, e.g. 2,3" >&2
                exit 2
            fi
            cores=$1
            ;;
        --) ;;
        -*)
            echo "unknown option $1" >&2
            exit 2
            ;;
        *) phases+=("$1") ;;
    esac
    shift
done

qbb_install_deps stress-ng
command -v taskset >/dev/null || {
    echo "taskset (util-linux) is missing" >&2
    exit 1
}

tree=$root
if [ $fresh -eq 1 ]; then
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/qbb-under-load.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    git clone -q --no-hardlinks "$root" "$scratch/tree" || exit 1
    git -C "$scratch/tree" checkout -q "$(git -C "$root" rev-parse HEAD)" || exit 1
    tree=$scratch/tree
fi
logs=$(mktemp -d "${TMPDIR:-/tmp}/qbb-under-load-logs.XXXXXX")

# The slowest tests of a run, from CTest's own lines ("... Passed   12.34 sec").
slowest() {
    grep -E 'Test +#[0-9]+: .* sec$' "$1" |
        sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*[^0-9.]([0-9.]+) sec$/\2 \1/' |
        sort -rn | head -n 8 | awk '{printf "      %8.1f s  %s\n", $1, $2}'
}

summary=()
run_one() {
    local name=$1 log="$logs/$1.log" started=$SECONDS status stress_pid=""
    shift
    echo "== $name: $* (log: $log) =="
    if [ "$name" = stress ]; then
        stress-ng --cpu "$(nproc)" --cpu-method matrixprod --quiet &
        stress_pid=$!
    fi
    "$@" >"$log" 2>&1
    status=$?
    if [ -n "$stress_pid" ]; then
        kill "$stress_pid" 2>/dev/null
        wait "$stress_pid" 2>/dev/null
    fi
    local wall=$((SECONDS - started))
    local result=PASSED
    [ $status -ne 0 ] && result="FAILED (exit $status)"
    grep -E '^-- (built|tested) in|tests passed|tests failed' "$log" | sed 's/^/    /'
    echo "    $name: $result in $((wall / 60)) min $((wall % 60)) s"
    echo "    slowest tests:"
    slowest "$log"
    summary+=("$name: $result, wall $((wall / 60)) min $((wall % 60)) s")
    return $status
}

overall=0
for run in "${runs[@]}"; do
    # Each run builds from scratch, so the wall time includes both builds.
    rm -rf "$tree/build/ci-release" "$tree/build/ci-asan"
    case $run in
        stress) run_one stress bash "$tree/scripts/test.sh" "${phases[@]}" || overall=1 ;;
        2cores) run_one 2cores taskset -c "$cores" bash "$tree/scripts/test.sh" "${phases[@]}" || overall=1 ;;
    esac
done
echo "== Summary =="
printf '    %s\n' "${summary[@]}"
exit $overall
