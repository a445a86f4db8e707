#!/bin/bash
# Two copies of the program, each with its own data home and runtime folder, whose data files
# are links into two folders that two Syncthing daemons keep in step over 127.0.0.1, all inside
# a network namespace of the test's own, so that nothing leaves the machine. Driven as a user
# on an Xvfb each: a quick note typed on one side shows on the other; an entry added on one side
# is listed on the other and its lines show when it is clicked (read from the AT-SPI bus, where a
# screen reader reads them); two quick notes typed on both sides in the same second both survive,
# in a data file or a conflict copy, and both sides' users are told of the copy.
#
#   bash tests/sync/syncthing_pair.sh build/scriva        (as root: unshare needs it)
#
# Not run by CTest (it takes about three minutes and needs root for the namespace); .ci/run runs it.
# KEEP_SYNC_PAIR=1 keeps its folders for a look afterwards.
set -u
program=$(realpath "${1:?the program}")
here=$(dirname "$(realpath "$0")")
if [ "${SYNC_PAIR_INSIDE:-}" != 1 ]; then
    for tool in syncthing unshare ip Xvfb xdotool python3 dbus-run-session; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: pyatspi is missing"; exit 77; }
    # The programs' accessibility bus lives in a D-Bus session of the test's own.
    exec env SYNC_PAIR_INSIDE=1 unshare --net dbus-run-session -- bash "$0" "$program"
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

# The two machines' desktops and programs, each data file a link into its synced folder.
declare -A pid window screen
# Each program rewrites the file at its first autosave tick, 30 s after its start, even without
# an edit, and each writes its own window place: two such writes at once are a real conflict,
# which Syncthing and the programs would rightly report before anybody typed. So B starts once
# A's tick has passed, and the typing waits for B's.
startSide() { # side
    local side=$1 folder="$work/$1/data/Velbrook/ScrivaIt" fd display
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 &
    pids+=($!)
    read -r -t 20 display <&"$fd" || fail "Xvfb did not start for side $side"
    screen[$side]=":$display"
    mkdir -p "$folder" "$work/$side/run"
    chmod 700 "$work/$side/run"
    ln -s "$work/$side/sync/ScrivaIt.ini" "$folder/ScrivaIt.ini"
    DISPLAY=${screen[$side]} XDG_DATA_HOME="$work/$side/data" XDG_RUNTIME_DIR="$work/$side/run" \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" -platform xcb >"$work/$side/program.log" 2>&1 &
    pid[$side]=$!
    pids+=($!)
    window[$side]=$(DISPLAY=${screen[$side]} xdotool search --sync --onlyvisible --name '^\.Scriva\.$' | head -1)
    [ -n "${window[$side]}" ] || fail "no window of side $side"
    sleep 35
}
startSide A
startSide B

# Types into a side's quick note as a user does: a click into it, then the keys.
typeInto() { # side text
    local DISPLAY=${screen[$1]}
    export DISPLAY
    xdotool mousemove --window "${window[$1]}" 120 215 click 1
    sleep 0.3
    xdotool type --delay 20 "$2"
}
inAnyFile() { grep -rqaF "$1" "$work/A/sync" "$work/B/sync" "$work/A/data" "$work/B/data"; }
messageBoxes() { # side
    DISPLAY=${screen[$1]} xdotool search --onlyvisible --name '^Scriva$' 2>/dev/null | wc -l
}

# One way: typed on A, in B's file after A's autosave (every 30 s) and the sync.
typeInto A "typed on A"
start=$(now)
waitFor 45 grep -qaF "typed on A" "$work/A/sync/ScrivaIt.ini" || fail "A did not save its quick note"
waitFor 45 grep -sqaF "typed on A" "$work/B/sync/ScrivaIt.ini" || fail "A's quick note did not reach B"
echo "round trip A to B's data file: $(awk "BEGIN { print $(now) - $start }") s (A's autosave comes every 30 s)"

# An entry added on A, in its options dialog: A restarts, and B lists it and shows its lines.
start=$(now)
newA=$(/usr/bin/python3 "$here/atspi_side.py" add "$work/A/data" "Recipes" "flour and eggs" "bake an hour") ||
    fail "adding an entry on A: $newA"
pid[A]=$newA
pids+=("$newA")
window[A]=$(DISPLAY=${screen[A]} xdotool search --sync --onlyvisible --name '^\.Scriva\.$' | head -1)
readB=$(/usr/bin/python3 "$here/atspi_side.py" read "$work/B/data" "Recipes" "flour and eggs" "bake an hour") ||
    fail "reading the entry on B: $readB"
echo "entry added on A, listed and read on B after $(awk "BEGIN { print $(now) - $start }") s"
[ "$(messageBoxes A)$(messageBoxes B)" = 00 ] || fail "a box came up on the way: A $(messageBoxes A), B $(messageBoxes B)"

# Both at the same moment, each on its own desktop.
typeInto A " and A again" &
typingA=$!
typeInto B "typed on B" &
wait "$typingA" $!
sleep 75
toldA=$(messageBoxes A)
toldB=$(messageBoxes B)
conflicts=$(find "$work/A/sync" "$work/B/sync" "$work/A/data" "$work/B/data" -name '*conflict*' | wc -l)
echo "conflict copies: $conflicts, message boxes shown: A $toldA, B $toldB"
find "$work/A/sync" "$work/B/sync" "$work/A/data" "$work/B/data" -name '*conflict*'
# Whichever side wrote first lost the race on the other: both users are told.
[ "$conflicts" -gt 0 ] || fail "the same second's two quick notes made no conflict copy"
[ "$toldA" -gt 0 ] || fail "A's user was not told of the conflict copy"
[ "$toldB" -gt 0 ] || fail "B's user was not told of the conflict copy"
# Each side's typing went into its own quick note.
inAnyFile "typed on A and A again" || fail "A's two pieces of typing are not together in any file"
! inAnyFile "againtyped on B" || fail "B's typing went into A's window"

# The exit saves, then everything typed is in some file.
kill -TERM "${pid[A]}" "${pid[B]}"
sleep 5
kill -KILL "${pid[A]}" "${pid[B]}" 2>/dev/null
sleep 5
ls -la "$work/A/sync" "$work/B/sync" "$work/A/data/Velbrook/ScrivaIt" "$work/B/data/Velbrook/ScrivaIt"
for text in "typed on A" "and A again" "typed on B" "[first]" "[Recipes]"; do
    inAnyFile "$text" || fail "\"$text\" is in no file"
done
echo PASS
