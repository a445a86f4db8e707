#!/bin/bash
# Two copies of the program, each with its own data home and runtime folder, whose data files
# are links into two folders that two Syncthing daemons keep in step over 127.0.0.1, all inside
# a network namespace of the test's own, so that nothing leaves the machine. Driven as a user
# on Xvfb: a quick note typed on one side shows on the other, and two quick notes typed on both
# sides in the same second both survive, in a data file or a conflict copy.
#
#   bash tests/sync/syncthing_pair.sh build/scriva        (as root: unshare needs it)
#
# Not run by CTest: it takes about three minutes, and driving the two windows through xdotool
# without a window manager does not yet put the keys into the right quick note every time.
# KEEP_SYNC_PAIR=1 keeps its folders for a look afterwards.
set -u
program=$(realpath "${1:?the program}")
here=$(dirname "$(realpath "$0")")
if [ "${SYNC_PAIR_INSIDE:-}" != 1 ]; then
    for tool in syncthing unshare ip Xvfb xdotool python3; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    exec env SYNC_PAIR_INSIDE=1 unshare --net bash "$0" "$program"
fi

work=$(mktemp -d /tmp/syncpair.XXXXXX)
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ "${KEEP_SYNC_PAIR:-}" = 1 ] || rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAIL: $*"
    [ -n "${DISPLAY:-}" ] && convert x:root "$work/screen.png" 2>/dev/null && echo "screen: $work/screen.png"
    for side in A B; do
        echo "--- side $side: data file, program output"
        tr -d '\r' <"$work/$side/sync/ScrivaIt.ini" 2>/dev/null
        cat "$work/$side/program.log" 2>/dev/null
    done
    exit 1
}
now() { date +%s.%N; }

ip link set lo up || fail "no loopback in the namespace"

# Two daemons, configured before their first start.
declare -A id
for side in A B; do
    mkdir -p "$work/$side/sync"
    id[$side]=$(syncthing generate --home="$work/$side/st" --no-default-folder --skip-port-probing 2>&1 |
        sed -n 's/.*Device ID: *//p')
    [ -n "${id[$side]}" ] || fail "syncthing generate gave no device id"
done
python3 "$here/stconfig.py" "$work/A/st/config.xml" 22101 8401 "${id[B]}" 22102 "$work/A/sync" || fail config
python3 "$here/stconfig.py" "$work/B/st/config.xml" 22102 8402 "${id[A]}" 22101 "$work/B/sync" || fail config
for side in A B; do
    STNOUPGRADE=1 syncthing serve --home="$work/$side/st" --no-browser --no-restart \
        --logfile="$work/$side/st.log" >/dev/null 2>&1 &
    pids+=($!)
done

# Connected once a file written on one side shows on the other.
waitFor() { # seconds, command...
    local limit=$1
    shift
    local end=$(($(date +%s) + limit))
    until "$@"; do
        [ "$(date +%s)" -lt "$end" ] || return 1
        sleep 0.2
    done
}
start=$(now)
printf 'MiniGesetzt=0\r\nMiniTop=0\r\nMiniLeft=0\r\nMaxiTop=0\r\nMaxiLeft=0\r\n[Kurznotiz]\r\n{----------}\r\n\r\n[first]\r\none\r\n' \
    >"$work/A/sync/ScrivaIt.ini"
waitFor 120 test -s "$work/B/sync/ScrivaIt.ini" || fail "the daemons did not connect within 120 s"
echo "connected and first file carried after $(awk "BEGIN { print $(now) - $start }") s"

# The desktop and the two programs, each data file a link into its synced folder.
exec 5<> <(:)
Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 display <&5 || fail "Xvfb did not start"
export DISPLAY=":$display"
declare -A pid window
# Each program rewrites the file at its first autosave tick, 30 s after its start, even without
# an edit, and each writes its own window place: two such writes at once are a real conflict,
# which Syncthing and the programs would rightly report before anybody typed. So B starts once
# A's tick has passed, and the typing waits for B's.
startSide() { # side x
    local side=$1 folder="$work/$1/data/Velbrook/ScrivaIt"
    mkdir -p "$folder" "$work/$side/run"
    chmod 700 "$work/$side/run"
    ln -s "$work/$side/sync/ScrivaIt.ini" "$folder/ScrivaIt.ini"
    XDG_DATA_HOME="$work/$side/data" XDG_RUNTIME_DIR="$work/$side/run" "$program" -platform xcb \
        >"$work/$side/program.log" 2>&1 &
    pid[$side]=$!
    pids+=($!)
    window[$side]=$(xdotool search --sync --onlyvisible --pid "${pid[$side]}" --name '^\.Scriva\.$' | head -1)
    [ -n "${window[$side]}" ] || fail "no window of side $side"
    # Side by side, so that a click on one never lands on the other.
    xdotool windowmove --sync "${window[$side]}" "$2" 0
    sleep 35
}
startSide A 0
startSide B 500

# Types into a side's quick note as a user does: a click into it, then the keys.
typeInto() { # side text
    # No window manager hands the keyboard over here: the click's window takes it.
    xdotool windowfocus --sync "${window[$1]}"
    xdotool mousemove --window "${window[$1]}" 120 215 click 1
    sleep 0.3
    xdotool type --delay 20 "$2"
}
inAnyFile() { grep -rqaF "$1" "$work/A/sync" "$work/B/sync" "$work/A/data" "$work/B/data"; }
messageBoxes() { xdotool search --onlyvisible --name '^Scriva$' 2>/dev/null | wc -l; }

# One way: typed on A, in B's file after A's autosave (every 30 s) and the sync.
typeInto A "typed on A"
start=$(now)
waitFor 45 grep -qaF "typed on A" "$work/A/sync/ScrivaIt.ini" || fail "A did not save its quick note"
waitFor 45 grep -qaF "typed on A" "$work/B/sync/ScrivaIt.ini" || fail "A's quick note did not reach B"
echo "round trip A to B's data file: $(awk "BEGIN { print $(now) - $start }") s (A's autosave comes every 30 s)"

# Both within about a second: one pointer and one keyboard, so one after the other.
typeInto A " and A again"
typeInto B "typed on B"
sleep 75
told=$(messageBoxes)
conflicts=$(find "$work/A/sync" "$work/B/sync" "$work/A/data" "$work/B/data" -name '*conflict*' | wc -l)
echo "conflict copies: $conflicts, message boxes shown: $told"
[ "$conflicts" -eq 0 ] || [ "$told" -gt 0 ] || fail "a conflict copy was made and nobody was told"
# Each side's typing went into its own quick note.
inAnyFile "typed on A and A again" || fail "A's two pieces of typing are not together in any file"
! inAnyFile "againtyped on B" || fail "B's typing went into A's window"

# The exit saves, then everything typed is in some file.
kill -TERM "${pid[A]}" "${pid[B]}"
sleep 5
kill -KILL "${pid[A]}" "${pid[B]}" 2>/dev/null
sleep 5
ls -la "$work/A/sync" "$work/B/sync" "$work/A/data/Velbrook/ScrivaIt" "$work/B/data/Velbrook/ScrivaIt"
for text in "typed on A" "and A again" "typed on B" "[first]"; do
    inAnyFile "$text" || fail "\"$text\" is in no file"
done
echo PASS
