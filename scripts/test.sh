#!/usr/bin/env bash
# Installs what is missing, builds twice (warnings as errors; then ASan+UBSan, beside the first
# build's tests) and runs every test through CTest in both builds. Exits non-zero on any failure.
#
#   bash scripts/test.sh            every phase
#   bash scripts/test.sh release    only the named phases (release, asan, fuzz), in that order
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"

phases=("$@")
[ ${#phases[@]} -eq 0 ] && phases=(release asan fuzz)
for phase in "${phases[@]}"; do
    case $phase in
        release | asan | fuzz) ;;
        *)
            echo "unknown phase '$phase' (release, asan, fuzz)" >&2
            exit 2
            ;;
    esac
done
wanted() {
    local phase
    for phase in "${phases[@]}"; do
        [ "$phase" = "$1" ] && return 0
    done
    return 1
}

qbb_install_deps

# nproc honours the CPU affinity, so `taskset -c 0,1 bash scripts/test.sh` builds and tests on two.
jobs=$(nproc)
build() {
    local dir=$1
    shift
    local started=$SECONDS
    cmake -S "$root" -B "$dir" -G Ninja "$@"
    ninja -C "$dir" -j "$jobs"
    echo "-- built in $((SECONDS - started)) s"
}
run_tests() {
    local dir=$1 started=$SECONDS
    # One virtual display for the tests that need a windowed browser. The tests mostly wait on
    # the browser, so a few more run side by side than there are cores.
    (cd "$dir" && xvfb-run -a -s "-screen 0 1280x800x24" \
        ctest --output-on-failure --no-tests=error -j "$((jobs + 2))")
    echo "-- tested in $((SECONDS - started)) s"
}

release_dir="$root/build/ci-release"
# Line tables are all a failure's stack trace needs, and build faster than full debug info.
release_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBB_WERROR=ON
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
asan_dir="$root/build/ci-asan"
asan_args=(-DCMAKE_BUILD_TYPE=Debug -DQBB_SANITIZE=ON -DQBB_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1)
asan_log="$root/build/ci-asan-build.log"
asan_build_pid=""
stop_asan_build() {
    if [ -n "$asan_build_pid" ]; then
        kill "$asan_build_pid" 2>/dev/null || true
        pkill -f -- "-C $asan_dir" 2>/dev/null || true
    fi
}
trap stop_asan_build EXIT

if wanted release; then
    echo "== Release build with warnings as errors =="
    build "$release_dir" "${release_args[@]}"
    if wanted asan; then
        # The release tests mostly wait on browsers, so the sanitizer build takes that time
        # instead of coming after them (tests that pass beside a build are what a busy machine
        # needs anyway). Its output is printed once the tests are done, not interleaved.
        build "$asan_dir" "${asan_args[@]}" >"$asan_log" 2>&1 &
        asan_build_pid=$!
    fi
    run_tests "$release_dir"
fi
if wanted asan; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
    if [ -n "$asan_build_pid" ]; then
        built=0
        wait "$asan_build_pid" || built=$?
        asan_build_pid=""
        cat "$asan_log"
        if [ $built -ne 0 ]; then
            echo "the sanitizer build failed (exit $built)" >&2
            exit $built
        fi
    else
        build "$asan_dir" "${asan_args[@]}"
    fi
    (
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
        run_tests "$asan_dir"
    )
fi
if wanted fuzz; then
    echo "== Fuzzing: every parser of outside data, 20 s each (clang 14, libFuzzer) =="
    bash "$root/scripts/fuzz.sh" 20
fi
echo "All tests passed (${phases[*]})."
