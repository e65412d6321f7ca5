#!/usr/bin/env bash
# Compile-checks the Win32 half of platform/ with the MinGW cross-compiler, so a change that breaks
# the Windows build fails here. Those files keep to the Win32 API and the standard library, so no Qt
# for Windows is needed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cxx=${QBB_MINGW_CXX:-x86_64-w64-mingw32-g++}
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "$cxx not found: install g++-mingw-w64-x86-64 (scripts/deps.sh does)" >&2
    exit 1
fi
status=0
shopt -s nullglob
files=("$root"/src/platform/*_win.cpp)
if [ ${#files[@]} -eq 0 ]; then
    echo "no Win32 sources found under $root/src/platform" >&2
    exit 1
fi
# A Win32 file that uses Qt types in its interface gets Qt Core's declarations from the Linux
# headers, as system headers (the declarations are the same on both systems; only Qt's own
# export attributes differ), so its Win32 calls are still checked without Qt for Windows.
qt_headers=$(pkg-config --variable=includedir Qt5Core 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt5)
for file in "${files[@]}"; do
    extra=()
    note=""
    if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file"; then
        extra=(-DQT_NO_KEYWORDS -isystem "$qt_headers" -isystem "$qt_headers/QtCore")
        note=" (with Qt Core's headers)"
    fi
    if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE \
        -I "$root/src" "${extra[@]}" "$file"; then
        echo "ok: ${file#"$root"/}$note"
    else
        echo "FAILED: ${file#"$root"/}"
        status=1
    fi
done
# Win32 halves outside platform/: the DevTools pipe's reader thread. It also uses nlohmann
# (header-only), taken from the Linux headers in the same way; /usr/include comes after MinGW's
# own C headers so that only it is found there.
for file in "$root"/src/devtools/transport_pipe.cpp; do
    if "$cxx" -std=c++20 -fcoroutines -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE \
        -DQT_NO_KEYWORDS -I "$root/src" -isystem "$qt_headers" -isystem "$qt_headers/QtCore" \
        -idirafter /usr/include "$file"; then
        echo "ok: ${file#"$root"/} (with Qt Core's and nlohmann's headers)"
    else
        echo "FAILED: ${file#"$root"/}"
        status=1
    fi
done
exit $status
