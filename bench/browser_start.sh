# shellcheck shell=bash
# Sourced by the side-by-side benchmarks (bash, set -euo pipefail): the reference client installed
# on first use, a work folder removed on exit together with the browser and the caller's server,
# and one headless Chromium of its own. Defines:
#   work        the folder; the browser's profile, home and temporary folders lie in it
#   server_pid  the caller sets it to a server it starts; it is ended on exit
#   start_chromium  starts the browser (CHROMIUM, default chromium) and sets `endpoint`
#   wait_for_line FILE PATTERN  waits (up to 10 s) for a line matching PATTERN in FILE

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ ! -d "$bench_dir/node_modules/playwright-core" ]; then
    (cd "$bench_dir" && npm install --no-audit --no-fund --loglevel=error)
fi

work=$(mktemp -d)
chrome_pid=
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
    fi
    if [ -n "$chrome_pid" ]; then
        # The whole process group: the browser's helpers too.
        kill -- "-$chrome_pid" 2>/dev/null || kill "$chrome_pid" 2>/dev/null || true
        wait "$chrome_pid" 2>/dev/null || true
    fi
    # The browser's last helpers may still be writing into the folder for a moment.
    for _ in 1 2 3 4 5; do
        rm -rf "$work" 2>/dev/null && break
        sleep 0.2
    done
}
trap cleanup EXIT

wait_for_line() {
    for _ in $(seq 200); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

start_chromium() {
    local flags=(--headless=new --no-first-run --no-default-browser-check
        --disable-background-networking --disable-component-update --disable-sync
        --remote-debugging-port=0 "--user-data-dir=$work/profile")
    if [ "$(id -u)" = 0 ]; then
        flags+=(--no-sandbox)
    fi
    mkdir -p "$work/home" "$work/tmp"
    HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config \
        XDG_CACHE_HOME=$work/home/.cache setsid "${CHROMIUM:-chromium}" "${flags[@]}" about:blank \
        > "$work/chromium.log" 2>&1 &
    chrome_pid=$!
    # The browser writes its port there once it listens.
    for _ in $(seq 400); do
        [ -s "$work/profile/DevToolsActivePort" ] && break
        sleep 0.05
    done
    if [ ! -s "$work/profile/DevToolsActivePort" ]; then
        echo "the browser did not start:" >&2
        cat "$work/chromium.log" >&2
        exit 1
    fi
    # shellcheck disable=SC2034 # for the caller
    endpoint=http://127.0.0.1:$(head -n 1 "$work/profile/DevToolsActivePort")
}
