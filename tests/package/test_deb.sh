#!/usr/bin/env bash
# The Debian package from end to end, as root on a Debian machine (CI runs it from .ci/run on
# what build_deb.sh made): installs scriva_<version>_amd64.deb with apt, runs the installed
# /usr/bin/scriva with a fresh data folder, and removes it again.
#   bash tests/package/test_deb.sh <scriva_<version>_amd64.deb>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
. "$here/lib.sh"
[ "$(id -u)" = 0 ] || fail "run as root: the test installs and removes the package with apt"
[ $# = 1 ] && [ -f "$1" ] || fail "usage: test_deb.sh <scriva_<version>_amd64.deb>"
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
version=$(sed -n 's/^project(scriva VERSION \([^ ]*\) .*/\1/p' "$source_dir/CMakeLists.txt")

# What the package says of itself: the libraries it links come from dpkg-shlibdeps, the fonts
# the windows were laid out for are needed, and the sound libraries, which only add the click,
# are recommended.
[ "$(dpkg-deb -f "$deb" Package)" = scriva ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
names() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/[ (].*//'; }
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-liberation2; do
    names "$depends" | grep -qxF "$needed" || fail "Depends lacks $needed: $depends"
done
for recommended in libcanberra0 libcanberra-pulse; do
    names "$recommends" | grep -qxF "$recommended" || fail "Recommends lacks $recommended: $recommends"
    ! names "$depends" | grep -qxF "$recommended" || fail "Depends names $recommended: $depends"
done
! names "$depends" | grep -qi multimedia || fail "Depends names Qt Multimedia: $depends"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
grep -qx './usr/share/scriva/klick.wav' <<<"$contents" || fail "the sound is not in /usr/share/scriva"
! grep -q '^\./usr/bin/klick' <<<"$contents" || fail "the package puts the sound into /usr/bin"
grep -qx './usr/share/doc/scriva/copyright' <<<"$contents" || fail "no copyright file"

scratch=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$scratch"' EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get install -y "$deb" >"$scratch/apt.log" 2>&1 || fail "apt cannot install it: $(tail -n 20 "$scratch/apt.log")"
[ "$(dpkg-query -W -f='${Status} ${Version}' scriva)" = "install ok installed $version" ] || fail "not installed"
[ -x /usr/bin/scriva ] && [ -f /usr/share/scriva/klick.wav ] && [ ! -e /usr/bin/klick.wav ] ||
    fail "installed files"

# Started offscreen with a fresh data folder: it starts, makes its data file, and on SIGTERM
# ends with status 0; its exit save leaves alone a file whose bytes it would write again as
# they are.
use_fresh_user_folders "$scratch/offscreen"
data=$XDG_DATA_HOME/Velbrook/ScrivaIt/ScrivaIt.ini
QT_QPA_PLATFORM=offscreen /usr/bin/scriva 2>"$scratch/offscreen.log" &
pid=$!
wait_for 60 test -s "$data" || fail "no data file after the start: $(cat "$scratch/offscreen.log")"
kill -0 "$pid" || fail "the program did not keep running"
# The load 100 ms after the start may save once more.
wait_idle "$pid" 60 || fail "the program did not come to rest after its load: $(cat "$scratch/offscreen.log")"
before=$(stat -c '%i %Y' "$data")
terminate "$pid"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS on SIGTERM"
[ "$(stat -c '%i %Y' "$data")" = "$before" ] || fail "the exit save rewrote a file nobody edited: $(cat "$scratch/offscreen.log")"
head -n1 "$data" | grep -q '^MiniGesetzt=0' || fail "the saved data file: $(head -n3 "$data")"

# Its click: a click on the tool bar's tab rolls the window up and plays klick.wav, which
# lies only in /usr/share/scriva; the trace shows where the program looks and what it finds.
start_xvfb "$scratch"
use_fresh_user_folders "$scratch/desktop"
start_traced_program /usr/bin/scriva "$scratch/trace" "$scratch/desktop.log"
click_roll_up_tab
wait_for 30 grep -q '/usr/share/scriva/klick.wav.* = 0$' "$scratch/trace" ||
    fail "the sound was not found in /usr/share/scriva: $(grep klick "$scratch/trace")"
grep -q '"/usr/bin/klick.wav".*ENOENT' "$scratch/trace" || fail "the program folder was not looked in first"
end_traced_program
stop_xvfb

apt-get remove -y scriva >>"$scratch/apt.log" 2>&1 || fail "apt cannot remove it"
dpkg-query -W -f='${Status}' scriva 2>/dev/null | grep -q 'install ok installed' && fail "still installed"
leftovers=$(ls /usr/bin/scriva /usr/bin/klick.wav /usr/share/scriva \
    /usr/share/applications/example.velbrook.scriva.desktop \
    /usr/share/metainfo/example.velbrook.scriva.metainfo.xml /usr/share/man/man1/scriva.1.gz 2>/dev/null || true)
[ -z "$leftovers" ] || fail "left behind: $leftovers"
echo "$(basename "$deb") installs, runs, finds its sound and uninstalls cleanly"
