#!/usr/bin/env bash
# Installs what is missing, builds twice (warnings as errors with g++; then ASan+UBSan with clang,
# beside the first build's tests) and runs every test through CTest in both builds, then fuzzes
# every parser of outside data (its targets built beside the second build's tests). Exits non-zero
# on any failure.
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

if wanted asan || wanted fuzz; then
    qbb_install_deps "${QBB_CLANG_PACKAGES[@]}"
else
    qbb_install_deps
fi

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
# Line tables are all a failure's stack trace needs, and build faster than full debug info. Both
# builds compile each library a few sources at a time (unity) and link with lld; the test code
# itself is built at -O1 in the release build (the product's libraries keep -O2).
fast_build=(-DCMAKE_UNITY_BUILD=ON -DQBB_LINKER=lld)
release_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBB_WERROR=ON
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DQBB_TEST_FLAGS=-O1 "${fast_build[@]}")
asan_dir="$root/build/ci-asan"
# clang 14 builds the sanitizer build in less than half of g++'s CPU time (635 s against 1432 s
# here), and a second compiler's warnings come with it; the release build stays with g++. No test
# runs the benchmarks, and the source checks have run in the release build.
asan_args=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
    -DCMAKE_BUILD_TYPE=Debug -DQBB_SANITIZE=ON -DQBB_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1
    -DQBB_BENCH=OFF -DQBB_SOURCE_CHECKS=OFF "${fast_build[@]}")
asan_log="$root/build/ci-asan-build.log"
asan_build_pid=""
fuzz_log="$root/build/ci-fuzz-build.log"
fuzz_build_pid=""
stop_background_builds() {
    if [ -n "$asan_build_pid" ]; then
        kill "$asan_build_pid" 2>/dev/null || true
        pkill -f -- "-C $asan_dir" 2>/dev/null || true
    fi
    if [ -n "$fuzz_build_pid" ]; then
        kill "$fuzz_build_pid" 2>/dev/null || true
        pkill -f -- "-C $root/build/fuzz" 2>/dev/null || true
    fi
}
trap stop_background_builds EXIT
# finish_background PID LOG WHAT: waits for a build started in the background, prints its output
# and ends the command with its status when it failed.
finish_background() {
    local status=0
    wait "$1" || status=$?
    cat "$2"
    if [ $status -ne 0 ]; then
        echo "$3 failed (exit $status)" >&2
        exit $status
    fi
}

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
        finish_background "$asan_build_pid" "$asan_log" "the sanitizer build"
        asan_build_pid=""
    else
        build "$asan_dir" "${asan_args[@]}"
    fi
    if wanted fuzz; then
        # Likewise the fuzz targets' build takes the time these tests wait on their browsers.
        bash "$root/scripts/fuzz.sh" --build-only >"$fuzz_log" 2>&1 &
        fuzz_build_pid=$!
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
    if [ -n "$fuzz_build_pid" ]; then
        finish_background "$fuzz_build_pid" "$fuzz_log" "the fuzz targets' build"
        fuzz_build_pid=""
        bash "$root/scripts/fuzz.sh" --no-build 20
    else
        bash "$root/scripts/fuzz.sh" 20
    fi
fi
echo "All tests passed (${phases[*]})."
