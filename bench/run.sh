#!/bin/sh
# Runs every benchmark and prints the tables: start-up to the painted, loaded window against a
# bare Qt window (offscreen and under Xvfb), then the note store and the options dialog
# against their baselines (notestore_bench.cpp).
#
#   bench/run.sh [SIZE...]          default: 20 1000 100000; add 1000000 for the large notebook
#
# Environment: BUILD (default build-bench in the source tree), RUNS (start-up runs per
# program, default 11; 3 for a million entries), REPETITIONS (default 5; 3 for a million),
# NOTEBOOKS (where generated notebooks are kept, default $TMPDIR/scriva-notebooks), END_RUNS
# (runs of the end per size and locale, default 5).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
notebooks=${NOTEBOOKS:-${TMPDIR:-/tmp}/scriva-notebooks}
sizes=${*:-20 1000 100000}

cmake -S "$root" -B "$build" -DSCRIVA_BENCH=ON -DSCRIVA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target scriva_probed bare_window startup_probe make_notebook notestore_bench \
    quicknote_tick end_probe >/dev/null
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

# Start-up runs per program: fewer for a million entries and more.
runs_for() { if [ "$1" -lt 1000000 ]; then echo "${RUNS:-11}"; else echo "${RUNS:-3}"; fi; }

echo "Start-up: from the fork to the first paint that shows the loaded list; ms, median (middle half)"
echo
echo "| entries, platform | program | runs | loaded and painted | ratio | first paint | peak MB | ratio |"
echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |"
for n in $sizes; do
    runs=$(runs_for "$n")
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

# ---- The moments of a session: first paint, the end, the autosave tick ----------------------
# First paint against the bare window's, from the start-up rows (interleaved runs of both in
# one probe): within 1.2x at every size (the start-up backup no longer comes first), 1.15x
# and peak memory 1.10x with a small notebook. In the C locale and in en_US.UTF-8.
echo
echo "Moments of a session; ms, median (middle half)"
echo
echo "| entries, locale, platform | first paint: scriva | bare | ratio | target | peak MB: scriva | bare | ratio | target |"
echo "| --- | ---: | ---: | ---: | --- | ---: | ---: | ---: | --- |"
for n in $sizes; do
    runs=$(runs_for "$n")
    for locale in C en_US.UTF-8; do
        LC_ALL=$locale QT_QPA_PLATFORM=offscreen "$bin/startup_probe" --notebook "$notebooks/notebook-$n.ini" \
            --label x --runs "$runs" "scriva=$bin/scriva_probed" "bare=$bin/bare_window" 2>/dev/null |
            awk -F'|' -v label="$n, $locale, offscreen" -v small="$([ "$n" -le 20 ] && echo 1 || echo 0)" '
                { gsub(/^ +| +$/, "", $3); paint[$3] = $7; peak[$3] = $8 }
                END {
                    if (!("scriva" in paint) || !("bare" in paint)) { print "| " label " | failed | | | | | | | |"; exit }
                    s = paint["scriva"] + 0; b = paint["bare"] + 0; ps = peak["scriva"] + 0; pb = peak["bare"] + 0
                    target = small ? 1.15 : 1.2
                    printf "| %s | %s | %s | %.2f | %.2f %s |", label, paint["scriva"], paint["bare"], s / b, target, s / b <= target ? "met" : "MISSED"
                    if (small) printf " %.1f | %.1f | %.2f | 1.10 %s |\n", ps, pb, ps / pb, ps / pb <= 1.10 ? "met" : "MISSED"
                    else printf " %.1f | %.1f | %.2f | |\n", ps, pb, ps / pb
                }'
    done
done

# The end: SIGTERM as the loaded list is painted, to the process gone, against the exit save
# in the same run (until the data file is replaced) x 1.2 + 100 ms.
echo
echo "| the end: entries, locale | runs | gone | limit | ratio | target |"
echo "| --- | ---: | ---: | ---: | ---: | --- |"
for n in $sizes; do
    [ "$n" -ge 1000 ] || continue
    for locale in C en_US.UTF-8; do
        LC_ALL=$locale QT_QPA_PLATFORM=offscreen "$bin/end_probe" --notebook "$notebooks/notebook-$n.ini" \
            --label "$n, $locale" --runs "${END_RUNS:-5}" "$bin/scriva_probed" || true
    done
done

# Typing at an autosave tick with a 10 MB quick note: the window thread's share of the tick.
echo
echo "| autosave tick | ticks | window thread | limit | ratio | target |"
echo "| --- | ---: | ---: | --- | ---: | --- |"
for locale in C en_US.UTF-8; do
    LC_ALL=$locale "$bin/quicknote_tick" --megabytes 10 --entries 1000 2>/dev/null || true
done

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

# ---- A very large entry: opened, another opened, and opened again --------------------------
# Until its text is painted in the pane, against a bare text field of the pane's class given
# the same text in one call; peak memory of each process. Runs interleaved; LARGE_ENTRY_MB
# (default 100) sets the entry's size, LARGE_ENTRY_RUNS (default 5) the runs of each.
cmake --build "$build" -j2 --target large_entry_open >/dev/null
echo
echo "A very large entry, offscreen; median [middle half]"
echo
echo "| entry, step | runs | scriva | bare text field | ratio | target |"
echo "| --- | ---: | ---: | ---: | ---: | --- |"
QT_QPA_PLATFORM=offscreen "$bin/large_entry_open" --megabytes "${LARGE_ENTRY_MB:-100}" \
    --runs "${LARGE_ENTRY_RUNS:-5}" 2>/dev/null || true
