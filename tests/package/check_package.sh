#!/usr/bin/env bash
# The desktop package as a user gets it: the desktop entry and the AppStream metainfo validate,
# CPack builds the Debian package from the build's install rules and lintian finds no error in
# it, and the program unpacked into a temporary root starts (offscreen, with the source and build
# trees hidden where a mount namespace can be made), finds its subject catalogue in that root and
# can draw its icon; the icon theme's sizes are in the package.
#
#   check_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
app_id=org.quillorybot.BiddingBot

work=$(mktemp -d "${TMPDIR:-/tmp}/qbb-package.XXXXXX")
bot_pid=""
cleanup() {
    [ -n "$bot_pid" ] && kill -KILL "$bot_pid" 2>/dev/null
    # A browser the program started may outlive it by a moment, still writing into the folder.
    for _ in $(seq 100); do
        pkill -KILL -f -- "$work" 2>/dev/null || break
        sleep 0.1
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

desktop-file-validate "$source_dir/packaging/linux/$app_id.desktop" ||
    fail "the desktop entry does not validate"
appstreamcli validate --no-net "$build_dir/packaging/linux/$app_id.metainfo.xml" ||
    fail "the AppStream metainfo does not validate"

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/package/quillory-bidding-bot_*.deb)
[ -f "${debs[0]}" ] || fail "cpack wrote no package"
deb=${debs[0]}
depends=$(dpkg-deb --field "$deb" Depends)
# The Qt libraries come from dpkg-shlibdeps; the SVG icon engine is a plugin it cannot see.
for package in libqt5widgets5 libqt5svg5; do
    grep -q "$package" <<<"$depends" || fail "the package's dependencies miss $package: $depends"
done
lintian --fail-on error "$deb" || fail "lintian reports errors in the package"

root="$work/root"
dpkg-deb -x "$deb" "$root"
program="$root/usr/bin/quillory-bidding-bot"
catalogue="$root/usr/share/quillory-bidding-bot/quillory_subjects_with_urls_sorted.json"
[ -x "$program" ] || fail "no program in the package"
for size in 16x16 48x48 256x256 scalable; do
    ls "$root/usr/share/icons/hicolor/$size/apps/$app_id".* >/dev/null 2>&1 ||
        fail "no $size icon in the package"
done

home="$work/home"
mkdir -p "$home"/{data,config,cache,tmp,run}
chmod 700 "$home/run"
out="$work/program.out"
run_program() {
    exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" \
        XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
        TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$home/run/no-bus" "$program"
}
# Where the system allows it (root), the program runs in a mount namespace in which the source
# and build trees are empty folders, and a network namespace of its own (no update server).
hidden=no
if unshare --mount --net true 2>/dev/null; then
    hidden=yes
    export -f run_program
    export home program
    unshare --mount --net bash -c '
        mount --make-rprivate /
        mount -t tmpfs none "$0"
        [ "$1" = "$0" ] || case "$1" in "$0"/*) ;; *) mount -t tmpfs none "$1" ;; esac
        exec bash -c run_program' "$source_dir" "$build_dir" >"$out" 2>&1 &
else
    run_program >"$out" 2>&1 &
fi
bot_pid=$!

catalogue_line="SUBJECTS_LOAD: Loaded [0-9]+ subjects from '$catalogue'\."
icon_line="Application icon: drawn from the program's own SVG\."
# Both reports come within a few seconds of the start; the budget is for a busy machine.
for _ in $(seq 600); do
    if grep -Eq "$catalogue_line" "$out" && grep -Eq "$icon_line" "$out"; then
        break
    fi
    kill -0 "$bot_pid" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$bot_pid" 2>/dev/null || true
wait "$bot_pid" || true
bot_pid=""
grep -Eq "$catalogue_line" "$out" || { cat "$out"; fail "the program did not load its catalogue from the package's root"; }
grep -Eq "$icon_line" "$out" || { cat "$out"; fail "the program cannot draw its icon"; }
if grep -Fq "$source_dir" "$out"; then
    cat "$out"
    fail "the unpacked program read from the source tree"
fi
echo "package ok: $(basename "$deb"), source tree hidden: $hidden"
