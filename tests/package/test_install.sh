#!/usr/bin/env bash
# What `cmake --install` leaves behind: every file a desktop expects, valid desktop entry and
# AppStream metadata, and a desktop entry whose StartupWMClass is the class the program's
# window really carries. Usage: test_install.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

scratch=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$scratch"' EXIT

DESTDIR=$scratch/root cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$scratch/root$prefix

for file in bin/scriva share/scriva/klick.wav share/applications/scriva.desktop \
    share/metainfo/example.velbrook.scriva.metainfo.xml share/man/man1/scriva.1.gz \
    share/doc/scriva/LICENSE share/icons/hicolor/scalable/apps/scriva.svg; do
    [ -f "$root/$file" ] || fail "$file is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/scriva.png
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    file "$png" | grep -q "PNG image data, $size x $size," || fail "$(file "$png")"
done
[ ! -e "$root/bin/klick.wav" ] || fail "the sound is installed beside the program"
[ -x "$root/bin/scriva" ] || fail "the program is not executable"

desktop-file-validate "$root/share/applications/scriva.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/share/metainfo/example.velbrook.scriva.metainfo.xml" || fail "metainfo"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
grep -q "<release version=\"$version\"" "$root/share/metainfo/example.velbrook.scriva.metainfo.xml" ||
    fail "the metadata does not name version $version"
zcat "$root/share/man/man1/scriva.1.gz" | grep -q "^\.TH SCRIVA 1 .*\"Scriva $version\"" ||
    fail "the manual page does not name version $version"

# The desktop matches a window to its entry by the window's class.
start_xvfb "$scratch"
use_fresh_user_folders "$scratch"
QT_QPA_PLATFORM=xcb "$root/bin/scriva" &
pid=$!
window=$(main_window_of "$pid") || fail "the main window did not show"
class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= ".*", "\(.*\)"$/\1/p')
expected=$(sed -n 's/^StartupWMClass=//p' "$root/share/applications/scriva.desktop")
terminate "$pid"
[ "$EXIT_STATUS" = 0 ] || fail "the program did not end with status 0 on SIGTERM"
[ -n "$class" ] && [ "$class" = "$expected" ] || fail "window class '$class', StartupWMClass '$expected'"
echo "installed tree complete; window class $class"
