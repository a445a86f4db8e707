#!/usr/bin/env bash
# What `cmake --install` leaves behind, installed under a prefix of its own rather than the
# one the build was configured for: every file a desktop expects, valid desktop entry and
# AppStream metadata under the one id, a window whose class is the entry's StartupWMClass,
# the click sound found in the installed tree, the desktop entry started as a session's
# autostart entry, and the README's uninstall leaving nothing behind.
# Usage: test_install.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

scratch=$(mktemp -d)
# The install writes its lists of files and folders into the build folder; a real install's
# lists are put back afterwards.
for list in install_manifest.txt install_folders.txt; do
    [ ! -e "$build/$list" ] || cp -p "$build/$list" "$scratch/$list"
done
restore_lists() {
    local list
    for list in install_manifest.txt install_folders.txt; do
        rm -f "$build/$list"
        [ ! -e "$scratch/$list" ] || cp -p "$scratch/$list" "$build/$list"
    done
}
trap 'stop_xvfb; stop_pulseaudio; restore_lists; rm -rf "$scratch"' EXIT
rm -f "$build/install_folders.txt"

prefix=$scratch/elsewhere
cmake --install "$build" --prefix "$prefix" >/dev/null
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ "$configured" != "$prefix" ] || fail "the test prefix must differ from the configured one"
id=example.velbrook.scriva

for file in bin/scriva share/scriva/klick.wav share/applications/$id.desktop \
    share/metainfo/$id.metainfo.xml share/man/man1/scriva.1.gz \
    share/doc/scriva/LICENSE share/icons/hicolor/scalable/apps/$id.svg; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    file "$png" | grep -q "PNG image data, $size x $size," || fail "$(file "$png")"
done
[ ! -e "$prefix/bin/klick.wav" ] || fail "the sound is installed beside the program"
[ -x "$prefix/bin/scriva" ] || fail "the program is not executable"
! readelf -d "$prefix/bin/scriva" | grep -Eq 'RUNPATH|RPATH' || fail "the program carries a RUNPATH"

entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
desktop-file-validate "$entry" || fail "desktop entry"
appstreamcli validate --pedantic --no-net "$metainfo" || fail "metainfo"
# Software centres tie the metadata to its entry and icon by the one id.
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metadata's launchable"
grep -q "<icon type=\"stock\">$id</icon>" "$metainfo" || fail "the metadata's icon"
grep -qx "Icon=$id" "$entry" || fail "the entry's icon is not $id"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata does not name version $version"
zcat "$prefix/share/man/man1/scriva.1.gz" | grep -q "^\.TH SCRIVA 1 .*\"Scriva $version\"" ||
    fail "the manual page does not name version $version"

# The installed program, watched by strace: the desktop matches its window to the entry by
# the window's class, and a click on the tool bar's tab plays (a sound server of our own opens
# it) the sound of this installed tree (<prefix>/share/scriva/), looked for after the
# program's own folder and before the prefix the build was configured for.
start_xvfb "$scratch"
start_pulseaudio "$scratch"
use_fresh_user_folders "$scratch/run"
start_traced_program "$prefix/bin/scriva" "$scratch/trace" "$scratch/run.log"
class=$(xprop -id "$WINDOW" WM_CLASS | sed -n 's/.*= ".*", "\(.*\)"$/\1/p')
expected=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$class" ] && [ "$class" = "$expected" ] || fail "window class '$class', StartupWMClass '$expected'"
click_roll_up_tab
wait_for 30 grep -q "openat(.*\"$prefix/share/scriva/klick.wav\", O_RDONLY.* = [0-9]" "$scratch/trace" ||
    fail "the installed tree's sound was not opened: $(grep klick "$scratch/trace")"
looked=$(grep -o '"[^"]*klick.wav"' "$scratch/trace" | tr -d '"' | uniq)
[ "$(head -n 2 <<<"$looked")" = "$prefix/bin/klick.wav"$'\n'"$prefix/share/scriva/klick.wav" ] ||
    fail "looked for the sound in this order: $looked"
! grep -qF "$configured/share/scriva/klick.wav" <<<"$looked" || fail "looked in $configured first: $looked"
end_traced_program

# Start at login: the entry copied into the user's autostart folder, as the README says, and
# started by dex, which reads autostart entries as a session does (Hidden, OnlyShowIn,
# TryExec, Exec through the PATH).
command -v dex >/dev/null || fail "dex is missing (see tools/setup.sh)"
use_fresh_user_folders "$scratch/login"
export XDG_CONFIG_HOME=$scratch/login/config
mkdir -p "$XDG_CONFIG_HOME/autostart"
cp "$entry" "$XDG_CONFIG_HOME/autostart/"
PATH=$prefix/bin:$PATH QT_QPA_PLATFORM=xcb dex --autostart --environment Openbox \
    --search-paths "$XDG_CONFIG_HOME/autostart" >"$scratch/dex.log" 2>&1 || fail "dex: $(cat "$scratch/dex.log")"
started() {
    local p
    for p in $(pgrep -x scriva); do
        [ "$(readlink "/proc/$p/exe")" = "$prefix/bin/scriva" ] && echo "$p" && return 0
    done
    return 1
}
wait_for 30 started || fail "the autostart entry did not start $prefix/bin/scriva: $(cat "$scratch/dex.log")"
pid=$(started)
main_window_of "$pid" >/dev/null || fail "the program started at login shows no main window"
kill -TERM "$pid"
wait_for 30 test ! -e "/proc/$pid" || fail "the program started at login did not end on SIGTERM"

# The README's uninstall: the files the install made, then its folders where they are empty.
xargs -d '\n' rm -f <"$build/install_manifest.txt"
xargs -d '\n' rmdir --ignore-fail-on-non-empty <"$build/install_folders.txt"
[ ! -e "$prefix" ] || fail "the uninstall left: $(find "$prefix")"
echo "installed tree under $prefix complete; window class $class; sound found; starts from autostart"
