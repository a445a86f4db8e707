#!/bin/sh
# Runs every benchmark and prints the tables: start-up to the painted, loaded window against a
# bare Qt window (offscreen and under Xvfb), then the note store and the options dialog
# against their baselines (notestore_bench.cpp).
#
#   bench/run.sh [SIZE...]          default: 20 1000 100000; add 1000000 for the large notebook,
#                                   10000000 for the largest (about 1.1 GB on disk, see below)
#
# Environment: BUILD (default build-bench in the source tree), RUNS (start-up runs per
# program, default 11; 3 for a million entries and more), REPETITIONS (default 5; 3 for a
# million and more), NOTEBOOKS (where generated notebooks are kept, default
# $TMPDIR/scriva-notebooks), END_RUNS (runs of the end per size and locale, default 5; 3 for ten
# million), SESSION_RUNS (whole sessions per size and locale, default 3).
#
# The summary at the end has one line per target of every block. A block feeds it by appending
# lines to the file "$summary", one per target, fields separated by "|":
#
#   what|entries|locale|value|baseline|ratio|target|verdict
#
# what: the row's name; entries: the notebook's size ("-" where it has none); locale: LC_ALL
# of the run; value and baseline: as the block prints them, with unit and spread; ratio: a
# number; target: what the ratio must stay within; verdict: "met" or "MISSED". The blocks
# below write them from awk, as they print their own rows.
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

summary=$(mktemp "${TMPDIR:-/tmp}/scriva-summary-XXXXXX")
# Passes a notestore_bench table through and adds its rows that have a target to the summary;
# the locale is on the line above the table.
summarize_store_table() {
    awk -F'|' -v summary="$summary" '
        { print; fflush() }
        /^Collator locale: / { locale = $0; sub(/^Collator locale: /, "", locale); sub(/;.*/, "", locale) }
        NF == 9 && $8 ~ /(met|MISSED) *$/ {
            for (i = 2; i <= 8; i++) gsub(/^ +| +$/, "", $i)
            verdict = $8; sub(/.* /, "", verdict); target = $8; sub(/ [^ ]*$/, "", target)
            printf "%s|%s|%s|%s ms|%s %s ms|%s|%s|%s\n", $2, $3, locale, $4, $5, $6, $7, target, verdict >>summary
        }'
}

display=
xvfb=
cleanup() {
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -f "$summary"
}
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
# How long one run may take before it counts as hung: ten million entries take minutes to load
# on a busy machine.
timeout_for() { if [ "$1" -lt 10000000 ]; then echo 300; else echo 3600; fi; }

# Passes startup_probe's rows through and adds its peak memory against the target (made with
# --memory-target) to the summary as WHAT, ENTRIES, LOCALE.
summarize_peak_memory() {
    awk -F'|' -v what="$1" -v n="$2" -v locale="$3" -v summary="$summary" '
        { print; fflush() }
        $3 ~ /peak memory against/ {
            for (i = 2; i <= 9; i++) gsub(/^ +| +$/, "", $i)
            limit = $3; sub(/.*peak memory against /, "", limit)
            target = $7; sub(/^target /, "", target)
            printf "%s|%s|%s|%s|%s = %s|%s|1.00|%s\n", what, n, locale, $5, limit, target, $6, $9 >>summary
        }'
}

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
        --label "$n (${size}), offscreen" --runs "$runs" --timeout "$(timeout_for "$n")" $memory \
        "scriva=$bin/scriva_probed" "bare=$bin/bare_window" | summarize_peak_memory "peak memory after the load" "$n" \
        "${LC_ALL:-C}" || true
    if [ "$n" -ge 1000000 ]; then
        # Most users sort by a language's collation, which the "C" locale does not use.
        # shellcheck disable=SC2086
        LC_ALL=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen "$bin/startup_probe" --notebook "$notebooks/notebook-$n.ini" \
            --label "$n (${size}), offscreen, German collation" --runs "$runs" --timeout "$(timeout_for "$n")" $memory \
            "scriva=$bin/scriva_probed" "bare=$bin/bare_window" |
            summarize_peak_memory "peak memory after the load" "$n" de_DE.UTF-8 || true
    fi
    if [ -n "$display" ]; then
        DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bin/startup_probe" --notebook "$notebooks/notebook-$n.ini" \
            --label "$n (${size}), Xvfb" --runs "$runs" --timeout "$(timeout_for "$n")" \
            "scriva=$bin/scriva_probed" "bare=$bin/bare_window" || true
    fi
done

data_sizes=
large=no
largest=no
for n in $sizes; do
    [ "$n" -lt 1000 ] || data_sizes="${data_sizes:+$data_sizes,}$n"
    [ "$n" -lt 1000000 ] || large=yes
    [ "$n" -lt 10000000 ] || largest=yes
done
repetitions=${REPETITIONS:-5}
[ "$large" = no ] || repetitions=${REPETITIONS:-3}
echo
"$bin/notestore_bench" "--sizes=${data_sizes:-1000}" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true 2>/dev/null \
    | sed -n '/^Collator locale/,$p' | summarize_store_table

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
            --label x --runs "$runs" --timeout "$(timeout_for "$n")" "scriva=$bin/scriva_probed" \
            "bare=$bin/bare_window" 2>/dev/null |
            awk -F'|' -v label="$n, $locale, offscreen" -v small="$([ "$n" -le 20 ] && echo 1 || echo 0)" \
                -v n="$n" -v locale="$locale" -v summary="$summary" '
                { gsub(/^ +| +$/, "", $3); gsub(/^ +| +$/, "", $7); paint[$3] = $7; peak[$3] = $8 }
                END {
                    if (!("scriva" in paint) || !("bare" in paint)) {
                        print "| " label " | failed | | | | | | | |"
                        printf "first paint|%s|%s|failed||||MISSED\n", n, locale >>summary
                        exit
                    }
                    s = paint["scriva"] + 0; b = paint["bare"] + 0; ps = peak["scriva"] + 0; pb = peak["bare"] + 0
                    target = small ? 1.15 : 1.2
                    verdict = s / b <= target ? "met" : "MISSED"
                    printf "| %s | %s | %s | %.2f | %.2f %s |", label, paint["scriva"], paint["bare"], s / b, target, verdict
                    printf "first paint|%s|%s|%s ms|bare window %s ms|%.2f|%.2f|%s\n", n, locale, paint["scriva"],
                        paint["bare"], s / b, target, verdict >>summary
                    if (small) {
                        verdict = ps / pb <= 1.10 ? "met" : "MISSED"
                        printf " %.1f | %.1f | %.2f | 1.10 %s |\n", ps, pb, ps / pb, verdict
                        printf "peak memory at start|%s|%s|%.1f MB|bare window %.1f MB|%.2f|1.10|%s\n", n, locale, ps, pb,
                            ps / pb, verdict >>summary
                    } else printf " %.1f | %.1f | %.2f | |\n", ps, pb, ps / pb
                }'
    done
done

# The end: SIGTERM as the loaded list is painted, to the process gone, against the exit save
# in the same run (until the data file is replaced) x 1.2 + 100 ms.
echo
end_runs=${END_RUNS:-5}
[ "$largest" = no ] || end_runs=${END_RUNS:-3}
echo "| the end: entries, locale | runs | gone | limit | ratio | target |"
echo "| --- | ---: | ---: | ---: | ---: | --- |"
for n in $sizes; do
    [ "$n" -ge 1000 ] || continue
    for locale in C en_US.UTF-8; do
        LC_ALL=$locale QT_QPA_PLATFORM=offscreen "$bin/end_probe" --notebook "$notebooks/notebook-$n.ini" \
            --label "$n, $locale" --runs "$end_runs" "$bin/scriva_probed" |
            awk -F'|' -v n="$n" -v locale="$locale" -v summary="$summary" '
                { print; fflush() }
                NF == 8 {
                    for (i = 2; i <= 7; i++) gsub(/^ +| +$/, "", $i)
                    ratio = $6; sub(/ .*/, "", ratio); sub(/^SIGTERM to gone /, "", $4)
                    printf "the end: SIGTERM to gone|%s|%s|%s ms|%s ms|%s|1.00|%s\n", n, locale, $4, $5, ratio, $7 >>summary
                }' || true
    done
done

# Typing at an autosave tick with a 10 MB quick note: the window thread's share of the tick, and
# the next key, typed while that save runs, until the note shows it.
echo
echo "| typing with a 10 MB quick note | runs | window thread, ms | limit | ratio | target |"
echo "| --- | ---: | ---: | --- | ---: | --- |"
for locale in C en_US.UTF-8; do
    LC_ALL=$locale "$bin/quicknote_tick" --megabytes 10 --entries 1000 2>/dev/null |
        awk -F'|' -v locale="$locale" -v summary="$summary" '
            { print; fflush() }
            NF == 8 {
                for (i = 2; i <= 7; i++) gsub(/^ +| +$/, "", $i)
                verdict = $7; sub(/ .*/, "", verdict)
                what = $2 ~ /^autosave tick/ ? "autosave tick, 10 MB quick note: window thread" \
                    : "key typed during that save, 10 MB quick note: to painted"
                printf "%s|1000|%s|%s ms|%s|%s|1.00|%s\n", what, locale, $4, $5, $6, verdict >>summary
            }' || true
done

# A session's moments: an open right after the load, right after an autosave and right after
# the program took in another program's change (and a click that lands before it noticed the
# change, or as it starts to take it in), each against the same at 1,000 entries, an exit save
# that changes nothing (it must leave the data file in place) against writing the file anew, and
# the longest paint gap while another program's change is taken in (their quick note, one entry
# added) against one frame;
# in the C locale and in a user's (en_US.UTF-8, made by tools/setup.sh). SESSION_REPETITIONS
# (default 5; 3 from a million entries) sets how often each case runs, interleaved.
session_repetitions=${SESSION_REPETITIONS:-$repetitions}
for session_locale in C en_US.UTF-8; do
    echo
    echo "Session, $session_locale:"
    LC_ALL=$session_locale "$bin/notestore_bench" --session "--sizes=${data_sizes:-1000}" \
        --benchmark_repetitions="$session_repetitions" --benchmark_enable_random_interleaving=true 2>/dev/null \
        | sed -n '/^Collator locale/,$p' | summarize_store_table
done

# A whole session in the real program: the load, an autosave and right after it an open, the
# options dialog's drop-down of every name, another autosave, and the end with its exit save
# (bench/sessionprobe.h). Its peak memory against 1.5 x the notebook + the bare window's with
# a notebook of one entry (the window itself), as after the load above. The target holds from a
# million entries; below, the dialog and the session's own steps weigh more than the notebook,
# and the rows show the ratio alone.
echo
echo "| whole session: entries, locale | sessions | peak memory | limit | ratio | target |"
echo "| --- | ---: | ---: | --- | ---: | --- |"
for n in $sizes; do
    [ "$n" -ge 1000 ] || continue
    for locale in C en_US.UTF-8; do
        SCRIVA_PROBE_SESSION=1 LC_ALL=$locale QT_QPA_PLATFORM=offscreen "$bin/startup_probe" \
            --notebook "$notebooks/notebook-$n.ini" --label x --runs "${SESSION_RUNS:-3}" --warmup 0 --timeout 3600 \
            --memory-target 1.5 "session=$bin/scriva_probed" "bare=$bin/bare_window" 2>/dev/null |
            awk -F'|' -v n="$n" -v locale="$locale" -v summary="$summary" -v runs="${SESSION_RUNS:-3}" '
                $3 ~ /peak memory against/ {
                    for (i = 2; i <= 9; i++) gsub(/^ +| +$/, "", $i)
                    limit = $3; sub(/.*peak memory against /, "", limit)
                    target = $7; sub(/^target /, "", target)
                    if (n < 1000000) {
                        printf "| %s, %s | %s | %s | %s = %s | %s | |\n", n, locale, runs, $5, limit, target, $6
                    } else {
                        printf "| %s, %s | %s | %s | %s = %s | %s | 1.00 %s |\n", n, locale, runs, $5, limit, target, $6, $9
                        printf "whole session: peak memory|%s|%s|%s|%s = %s|%s|1.00|%s\n", n, locale, $5, limit, target,
                            $6, $9 >>summary
                    }
                    found = 1
                }
                END {
                    if (!found) {
                        printf "| %s, %s | failed | | | | |\n", n, locale
                        printf "whole session: peak memory|%s|%s|failed||||MISSED\n", n, locale >>summary
                    }
                }' || true
    done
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
    --runs "${LARGE_ENTRY_RUNS:-5}" 2>/dev/null |
    awk -F'|' -v summary="$summary" '
        { print }
        $7 ~ /met|MISSED/ {
            for (i = 2; i <= 7; i++) gsub(/^ +| +$/, "", $i)
            verdict = $7; sub(/^1\.2 /, "", verdict)
            printf "very large entry: %s|-|%s|%s|%s|%s|1.2|%s\n", $2, ENVIRON["LC_ALL"], $4, $5, $6, verdict >>summary
        }' || true

# ---- Summary: every target above, one line each ---------------------------------------------
echo
echo "Summary: every target, its baseline, the ratio and met/MISSED"
echo
echo "| what | entries | locale | value | baseline | ratio | target | |"
echo "| --- | ---: | --- | ---: | --- | ---: | ---: | --- |"
awk -F'|' '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8 }' "$summary"
