# Shell helpers for the tests that run the program as a user's desktop starts it, and for
# the screenshot script: a private X display, the program on it, and its main window.
# Source it; every helper fails loudly rather than letting a check pass by default.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 10))
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# Waits up to $2 seconds until process $1 rests in its event loop: asleep, and no CPU time used
# for half a second, longer than the 100 ms before its load.
wait_idle() {
    local pid=$1 tries=$(($2 * 10)) quiet=0 last= stat fields
    while [ "$tries" -gt 0 ]; do
        read -r stat 2>/dev/null <"/proc/$pid/stat" || return 1
        # The name in parentheses may hold blanks; the fields after it are separated by blanks.
        read -r -a fields <<<"${stat##*) }"
        case ${fields[0]} in
        Z | X) return 1 ;;
        S) [ "${fields[11]}:${fields[12]}" = "$last" ] && quiet=$((quiet + 1)) || quiet=0 ;;
        *) quiet=0 ;;
        esac
        [ "$quiet" -ge 5 ] && return 0
        last=${fields[11]}:${fields[12]}
        tries=$((tries - 1))
        sleep 0.1
    done
    return 1
}

# Starts an Xvfb of our own on a free display (-noreset: it must not start over between
# clients) and sets DISPLAY; stop_xvfb ends it.
start_xvfb() {
    local scratch=$1
    command -v Xvfb >/dev/null || fail "Xvfb is missing (Debian package xvfb, see tools/setup.sh)"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
    XVFB_PID=$!
    wait_for 30 grep -q . "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
    export DISPLAY=":$(head -n1 "$scratch/display")"
    wait_for 30 xdpyinfo || fail "the X server on $DISPLAY does not answer"
}

stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}

# Starts a PulseAudio server of our own under $1 that plays into a null sink, and points
# PULSE_SERVER at it; stop_pulseaudio ends it. No configuration files, no shared memory.
start_pulseaudio() {
    local folder=$1/pulse
    command -v pulseaudio >/dev/null || fail "pulseaudio is missing (see tools/setup.sh)"
    mkdir -p "$folder/runtime"
    chmod 700 "$folder/runtime"
    HOME=$folder XDG_RUNTIME_DIR=$folder/runtime XDG_CONFIG_HOME=$folder/config \
        pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
        --disable-shm=yes --log-target=stderr -L "module-null-sink sink_name=silent" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$folder/runtime/native" \
        2>"$folder/log" &
    PULSE_PID=$!
    export PULSE_SERVER=unix:$folder/runtime/native
    wait_for 60 pactl -s "$PULSE_SERVER" info || fail "pulseaudio did not start: $(cat "$folder/log")"
}

stop_pulseaudio() {
    if [ -n "${PULSE_PID:-}" ]; then
        kill "$PULSE_PID" 2>/dev/null || true
        wait "$PULSE_PID" 2>/dev/null || true
        PULSE_PID=
    fi
}

# A fresh data home and runtime folder for one run of the program, under $1.
use_fresh_user_folders() {
    export XDG_DATA_HOME=$1/data XDG_RUNTIME_DIR=$1/runtime
    mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # No session bus: nothing starts one, and the tray icon goes to the X11 tray host.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$1/no-bus NO_AT_BRIDGE=1
    unset WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP
}

# The id of the shown window of process $1 whose title is $2, once it is mapped.
window_of() {
    local pid=$1 title=$2 id
    for _ in $(seq 1 300); do
        # xdotool's --pid does not narrow a search by name, so the titles are compared here.
        for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$title" ]; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# The id of the shown main window of process $1.
main_window_of() {
    window_of "$1" .Scriva.
}

# Starts program $1 on the X display under strace, which writes the program's file calls into
# $2 (its stderr goes to $3); waits for the loaded main window, sets TRACER_PID, PROGRAM_PID and
# WINDOW. The sound file is looked up anew at every click, so the trace shows where.
start_traced_program() {
    local program=$1 trace=$2 log=$3
    command -v strace >/dev/null || fail "strace is missing (see tools/setup.sh)"
    QT_QPA_PLATFORM=xcb strace -f -qq -e trace=%file -o "$trace" "$program" 2>"$log" &
    TRACER_PID=$!
    wait_for 30 pgrep -P "$TRACER_PID" -x scriva || fail "strace did not start the program"
    PROGRAM_PID=$(pgrep -P "$TRACER_PID" -x scriva)
    WINDOW=$(main_window_of "$PROGRAM_PID") || fail "the main window did not show: $(cat "$log")"
    wait_for 30 test -s "$XDG_DATA_HOME/Velbrook/ScrivaIt/ScrivaIt.ini" || fail "the program did not load"
    # The load 100 ms after the start may save once more.
    wait_idle "$PROGRAM_PID" 60 || fail "the program did not come to rest after its load: $(cat "$log")"
}

# A click on the tool bar's tab of the traced program's window, which rolls it up and clicks.
click_roll_up_tab() {
    xdotool mousemove --window "$WINDOW" 4 120 click 1
}

# Ends the traced program with SIGTERM; strace ends with the program's status, which must be 0.
end_traced_program() {
    kill -TERM "$PROGRAM_PID"
    local status=0
    wait "$TRACER_PID" || status=$?
    [ "$status" = 0 ] || fail "exit status $status on SIGTERM under X"
}

# Ends process $1 with SIGTERM, waits for it and sets EXIT_STATUS to its exit status.
terminate() {
    EXIT_STATUS=0
    kill -TERM "$1"
    wait "$1" || EXIT_STATUS=$?
}
