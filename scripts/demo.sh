#!/usr/bin/env bash
# The demo: builds the program and runs the control window and the bidding engine against the
# local sandbox marketplace in a real browser window (on a virtual display when there is no
# screen). Closing the window or Ctrl+C stops it.
# Options go to the demo, e.g.: bash scripts/demo.sh --duration 120 --pace 0.5
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
qbb_install_deps

build="$root/build/demo"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" quillory-demo

if [ -n "${DISPLAY:-}" ]; then
    exec "$build/sandbox/quillory-demo" "$@"
fi
echo "No display: the browser runs on a virtual screen."
exec xvfb-run -a -s "-screen 0 1280x800x24" "$build/sandbox/quillory-demo" "$@"
