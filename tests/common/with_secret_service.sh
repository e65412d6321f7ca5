#!/bin/sh
# Runs a command against a Secret Service of its own: a private D-Bus session with an unlocked
# gnome-keyring in it, and HOME and XDG folders in a temporary folder that is removed afterwards,
# so the user's own keyring is never touched.
set -eu
if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is missing (scripts/deps.sh installs it)" >&2
        exit 2
    fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/qbb-keyring.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
# Not exec: the trap must still remove the folder. The daemon's own output is of no interest
# unless it fails, and it leaves with the session.
status=0
# A test may stop the daemon (SIGSTOP) to play a slow store; should it die before it lets the
# daemon go on, the daemon is let go on here, or it would outlive the session, stopped.
dbus-run-session -- sh -c '
    printf %s qbb-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3
    status=0
    "$@" || status=$?
    pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets \
        2>/dev/null | awk "/uint32/ { print \$2 }")
    [ -z "$pid" ] || kill -CONT "$pid" 2>/dev/null || true
    exit $status' sh "$@" || status=$?
exit $status
