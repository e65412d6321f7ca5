#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, only the libraries they link) and runs every target for
# SECONDS seconds (default 20) on a copy of its seed corpus under fuzz/corpus/<target>/, several at
# once (up to the number of cores, or $QBB_FUZZ_JOBS). Prints each target's executions and exits
# non-zero when any target crashed, leaked, hung or ran out of memory; the input that did it is
# kept in build/fuzz/run/<target>/ and named in the output.
#
#   scripts/fuzz.sh            20 s per target (the test command's fuzz phase)
#   scripts/fuzz.sh 600        10 minutes per target
#   scripts/fuzz.sh 60 version settings_file     only the named targets
#   scripts/fuzz.sh --build-only               build the targets, run nothing
#   scripts/fuzz.sh --no-build 20              run the targets built before
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
steps=all
case ${1:-} in
    --build-only) steps=build && shift ;;
    --no-build) steps=run && shift ;;
esac
seconds=${1:-20}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: $0 [--build-only|--no-build] [seconds] [target ...]" >&2
    exit 2
fi

# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
qbb_install_deps "${QBB_CLANG_PACKAGES[@]}"

build="$root/build/fuzz"
jobs=${QBB_FUZZ_JOBS:-$(nproc)}
if [ "$steps" != run ]; then
    # Line tables are all a report's stack needs; the libraries are built a few sources at a time.
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBB_FUZZ=ON -DQBB_WERROR=ON \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DQBB_LINKER=lld -DCMAKE_UNITY_BUILD=ON
    ninja -C "$build" -j "$jobs" fuzzers
fi
[ "$steps" = build ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for dir in "$root"/fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

run="$build/run"
rm -rf "$run"
mkdir -p "$run"

# One target: a fresh copy of its corpus (the checked-in one is never written to), its own HOME
# and data folders, findings and the log in its run folder. The programs' own output (the engine
# log, the window's echo) is discarded; libFuzzer's and the sanitizers' reports stay.
run_target() {
    local name=$1 dir="$run/$1" tmp
    mkdir -p "$dir/corpus" "$dir/home"
    # The file loaders write (and sync) their file for every input: memory, where there is some.
    tmp=$(mktemp -d -p /dev/shm "qbb-fuzz-$name.XXXXXX" 2>/dev/null || mktemp -d -p "$dir")
    cp -r "$root/fuzz/corpus/$name/." "$dir/corpus/"
    local status=0
    (
        cd "$dir"
        export TMPDIR="$tmp" HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" \
            XDG_CONFIG_HOME="$dir/home/config" XDG_CACHE_HOME="$dir/home/cache" \
            QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="abort_on_error=1:strict_string_checks=1" \
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
            LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
        # Inputs of faults found and fixed before: each must still pass, whatever its size.
        local regressions="$root/fuzz/regressions/$name"
        if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
            nice "$build/fuzz/fuzz_$name" -close_fd_mask=3 -rss_limit_mb=2048 \
                -artifact_prefix="$dir/" "$regressions"/* >"$dir/log" 2>&1 || exit $?
        fi
        nice "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=60 \
            -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=3 \
            -artifact_prefix="$dir/" "$dir/corpus" >>"$dir/log" 2>&1
    ) || status=$?
    rm -rf "$tmp"
    echo "$status" >"$dir/status"
}
export -f run_target
export root build run seconds

echo "== Fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time =="
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$1"' _ {}

failed=0
printf '%-22s %14s %10s  %s\n' target executions "exec/s" result
for name in "${targets[@]}"; do
    dir="$run/$name"
    status=$(cat "$dir/status" 2>/dev/null || echo missing)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -n 1)
    result=ok
    if [ "$status" != 0 ]; then
        failed=1
        finding=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
            -o -name 'timeout-*' -o -name 'oom-*' \) | head -n 1)
        result="FAILED (exit $status) ${finding:-see $dir/log}"
    fi
    printf '%-22s %14s %10s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "$result"
done
if [ "$failed" -ne 0 ]; then
    echo "Fuzzing found faults; each failed target's log is in $run/<target>/log." >&2
    for name in "${targets[@]}"; do
        if [ "$(cat "$run/$name/status")" != 0 ]; then
            echo "---- $name ----" >&2
            # The report's first line and its first frames in our own code.
            grep -m 1 -E 'ERROR|runtime error|SUMMARY' "$run/$name/log" >&2 || true
            grep -m 4 -oE '/(src|sandbox|fuzz)/[^ ]+:[0-9]+' "$run/$name/log" >&2 ||
                tail -n 20 "$run/$name/log" >&2
        fi
    done
    exit 1
fi
echo "No target found a fault."
