#!/usr/bin/env bash
# Installs what is missing, builds twice (warnings as errors; then ASan+UBSan) and runs every
# test through CTest in both builds. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
qbb_install_deps

jobs=$(nproc)
build_and_test() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    ninja -C "$dir"
    # One virtual display for the tests that need a windowed browser.
    (cd "$dir" && xvfb-run -a -s "-screen 0 1280x800x24" \
        ctest --output-on-failure --no-tests=error -j "$jobs")
}

echo "== Release build with warnings as errors =="
build_and_test "$root/build/ci-release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBB_WERROR=ON

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
build_and_test "$root/build/ci-asan" -DCMAKE_BUILD_TYPE=Debug -DQBB_SANITIZE=ON -DQBB_WERROR=ON
echo "== Fuzzing: every parser of outside data, 20 s each (clang 14, libFuzzer) =="
bash "$root/scripts/fuzz.sh" 20
echo "All tests passed in both builds; fuzzing found no fault."
