#!/usr/bin/env bash
# The soak run (by hand, not part of the test command): builds the `soak` driver and runs the
# engine against the sandbox marketplace in Chromium under a virtual display for CYCLES refresh
# cycles (300) with random faults. Further arguments go to the driver (--seed S replays a run's
# fault draws, --pace F, --fault-chance P, --post-every K, --keep). The engine log goes to
# BUILD/soak-engine.log, the figures to standard output. Exits with the driver's status.
# QBB_SOAK_BUILD picks the build folder (build/soak), QBB_JOBS the build's jobs (4).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cycles=${1:-300}
[[ $# -gt 0 ]] && shift
build=${QBB_SOAK_BUILD:-$root/build/soak}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBB_WERROR=ON >/dev/null
ninja -C "$build" -j "${QBB_JOBS:-4}" soak
log="$build/soak-engine.log"
echo "Engine log: $log"
start=$(date +%s)
status=0
xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/bench/soak" --cycles "$cycles" "$@" 2>"$log" || status=$?
echo "soak.sh: exit status $status after $(( $(date +%s) - start )) s"
exit "$status"
