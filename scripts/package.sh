#!/usr/bin/env bash
# Builds the Debian package of the program (README: "Desktop package"): a release build with the
# /usr prefix, packaged by CPack and checked by lintian. Prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
qbb_install_deps

build_dir="$root/build/package-release"
out_dir="$root/build/package"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQBB_BENCH=OFF -DQBB_SOURCE_CHECKS=OFF
ninja -C "$build_dir" quillory-bidding-bot desktop_files
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$out_dir"
rm -rf "$out_dir/_CPack_Packages"
deb=$(ls -t "$out_dir"/quillory-bidding-bot_*.deb | head -1)
lintian --fail-on error "$deb"
echo "$deb"
