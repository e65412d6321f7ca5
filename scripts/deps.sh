# Installs the Debian packages the build, the tests and the demo need, only when missing.
# Sourced by the other scripts; runs as root (or through sudo when available).
QBB_PACKAGES=(
    build-essential cmake ninja-build pkg-config clang-format
    # The test command links with lld (about a third of ld's time per test binary).
    lld
    qtbase5-dev libqt5websockets5-dev nlohmann-json3-dev qtkeychain-qt5-dev
    libcpp-httplib-dev
    # The Results tab's chart.
    libqt5charts5-dev
    # The window and tray icon is an SVG: Qt's SVG icon engine draws it.
    libqt5svg5
    chromium xvfb xauth dbus dbus-x11 gnome-keyring
    # QtKeychain loads libsecret at run time to reach the Secret Service; nothing depends on it.
    libsecret-1-0
    # The status line's symbols (✅ 🟢 ⚠️) in the demo and the window tests; no box for a glyph.
    fonts-noto-color-emoji
    # The compile check of the Win32 files of platform/ (scripts/check_win32.sh).
    g++-mingw-w64-x86-64
    # The desktop package: the icon's PNG sizes rendered from its SVG, and the checks of the
    # desktop entry, the AppStream metainfo and the Debian package.
    librsvg2-bin desktop-file-utils appstream lintian
)
# The sanitizer build and the fuzz phase install these themselves: clang 14 and its sanitizer and
# libFuzzer runtimes.
QBB_CLANG_PACKAGES=(clang-14 libclang-rt-14-dev)

# The benchmark command (scripts/bench.sh) installs these itself: the comparison script's runtime
# and the profilers used to find where a missed target goes (npm only when no npm is on the PATH).
QBB_BENCH_PACKAGES=(nodejs linux-perf valgrind python3-matplotlib)

qbb_install_deps() {
    local missing=()
    local pkg
    for pkg in "${QBB_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
