#!/usr/bin/env bash
# Makes docs/main-window.png and docs/options-dialog.png from the real program under Xvfb,
# with a small example notebook. Needs a built program (build/scriva, or the path given) and
# ImageMagick's `import` besides what tools/setup.sh installs.
#   bash docs/make_screenshots.sh [path/to/scriva]
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$docs/../build/scriva}")
. "$docs/../tests/package/lib.sh"
[ -x "$program" ] || fail "no program at $program: build it first"
command -v import >/dev/null || fail "ImageMagick's import is missing (apt-get install imagemagick)"

scratch=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; stop_xvfb; rm -rf "$scratch"' EXIT
start_xvfb "$scratch"
use_fresh_user_folders "$scratch"
mkdir -p "$XDG_DATA_HOME/Velbrook/ScrivaIt"
printf '%s\r\n' 'MiniGesetzt=0' 'MiniTop=20' 'MiniLeft=700' 'MaxiTop=40' 'MaxiLeft=40' '[Kurznotiz]' \
    'call the garage about the tyres' 'buy stamps' '{----------}' \
    '' '[Garden]' 'sow the beans in April' 'cut back the roses' \
    '' '[Books to read]' 'The Name of the Rose' 'Middlemarch' \
    '' '[Phone numbers]' 'plumber 0171 555 0142' 'Dr. Amsel 0171 555 0199' \
    >"$XDG_DATA_HOME/Velbrook/ScrivaIt/ScrivaIt.ini"

QT_QPA_PLATFORM=xcb "$program" &
pid=$!
window=$(main_window_of "$pid") || fail "the main window did not show"
sleep 1 # the load, 100 ms after the start
# The first name in the list, then the "options" button: positions in the window's own pixels.
xdotool mousemove --window "$window" 32 20 click 1
sleep 0.5
xdotool mousemove --window "$window" 300 300
sleep 0.3
import -window "$window" -strip "PNG8:$docs/main-window.png"

xdotool mousemove --window "$window" 178 17 click 1
options=$(window_of "$pid" options) || fail "the options dialog did not open"
sleep 0.5
import -window "$options" -strip "PNG8:$docs/options-dialog.png"

terminate "$pid"
pid=
ls -l "$docs"/*.png
