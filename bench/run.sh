#!/bin/sh
# Runs every benchmark and prints the tables: start-up to the painted, loaded window against a
# bare Qt window (offscreen and under Xvfb), then the note store and the options dialog
# against their baselines (notestore_bench.cpp).
#
#   bench/run.sh [SIZE...]          default: 20 1000 100000; add 1000000 for the large notebook
#
# Environment: BUILD (default build-bench in the source tree), RUNS (start-up runs per
# program, default 11; 3 for a million entries), REPETITIONS (default 5; 3 for a million),
# NOTEBOOKS (where generated notebooks are kept, default $TMPDIR/scriva-notebooks).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
notebooks=${NOTEBOOKS:-${TMPDIR:-/tmp}/scriva-notebooks}
sizes=${*:-20 1000 100000}

cmake -S "$root" -B "$build" -DSCRIVA_BENCH=ON -DSCRIVA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target scriva_probed bare_window startup_probe make_notebook notestore_bench >/dev/null
bin=$build/bench

mkdir -p "$notebooks"
for n in $sizes; do
    [ -s "$notebooks/notebook-$n.ini" ] || "$bin/make_notebook" "$n" "$notebooks/notebook-$n.ini"
done

display=
xvfb=
cleanup() { [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
if command -v Xvfb >/dev/null; then
    display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    tries=0
    while [ ! -e "/tmp/.X11-unix/X$display" ] && [ "$tries" -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
fi

echo "Start-up: from the fork to the first paint that shows the loaded list; ms, median (middle half)"
echo
echo "| entries, platform | program | runs | loaded and painted | ratio | first paint | peak MB | ratio |"
echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |"
for n in $sizes; do
    runs=${RUNS:-11}
    [ "$n" -lt 1000000 ] || runs=${RUNS:-3}
    size=$(wc -c <"$notebooks/notebook-$n.ini" | awk '{ if ($1 < 1e6) printf "%.0f kB", $1 / 1e3; else printf "%.1f MB", $1 / 1e6 }')
    memory=
    [ "$n" -lt 1000000 ] || memory="--memory-target 1.5"
    # shellcheck disable=SC2086 # $memory is an option and its value, or nothing
    QT_QPA_PLATFORM=offscreen "$bin/startup_probe" --notebook "$notebooks/notebook-$n.ini" \
        --label "$n (${size}), offscreen" --runs "$runs" $memory \
        "scriva=$bin/scriva_probed" "bare=$bin/bare_window" || true
    if [ "$n" -ge 1000000 ]; then
        # Most users sort by a language's collation, which the "C" locale does not use.
        # shellcheck disable=SC2086
        LC_ALL=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen "$bin/startup_probe" --notebook "$notebooks/notebook-$n.ini" \
            --label "$n (${size}), offscreen, German collation" --runs "$runs" $memory \
            "scriva=$bin/scriva_probed" "bare=$bin/bare_window" || true
    fi
    if [ -n "$display" ]; then
        DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bin/startup_probe" --notebook "$notebooks/notebook-$n.ini" \
            --label "$n (${size}), Xvfb" --runs "$runs" \
            "scriva=$bin/scriva_probed" "bare=$bin/bare_window" || true
    fi
done

data_sizes=
large=no
for n in $sizes; do
    [ "$n" -lt 1000 ] || data_sizes="${data_sizes:+$data_sizes,}$n"
    [ "$n" -lt 1000000 ] || large=yes
done
repetitions=${REPETITIONS:-5}
[ "$large" = no ] || repetitions=${REPETITIONS:-3}
echo
"$bin/notestore_bench" "--sizes=${data_sizes:-1000}" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true 2>/dev/null \
    | sed -n '/^Collator locale/,$p'

# A session's moments: an open right after the load, right after an autosave and right after
# another program rewrote the file, each against the same at 1,000 entries, and an exit save
# that changes nothing (it must leave the data file in place) against writing the file anew;
# in the C locale and in a user's (en_US.UTF-8, made by tools/setup.sh). SESSION_REPETITIONS
# (default 5; 3 from a million entries) sets how often each case runs, interleaved.
session_repetitions=${SESSION_REPETITIONS:-$repetitions}
for session_locale in C en_US.UTF-8; do
    echo
    echo "Session, $session_locale:"
    LC_ALL=$session_locale "$bin/notestore_bench" --session "--sizes=${data_sizes:-1000}" \
        --benchmark_repetitions="$session_repetitions" --benchmark_enable_random_interleaving=true 2>/dev/null \
        | sed -n '/^Collator locale/,$p'
done
