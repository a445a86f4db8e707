#!/bin/sh
# Start-up time of the notebook against a bare Qt window.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is a build configured with -DSCRIVA_BENCH=ON (default: build); the script builds
# the program, the bare window and the probe in it. Each run starts the program on a fresh
# data home holding a small notebook (20 entries), offscreen, and notes when its load is
# done; the bare window quits 100 ms after it is shown, as the program loads 100 ms after
# its start. See startup_probe.cpp for how the moments are seen.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-30}

cmake --build "$build" --target scriva bare_window startup_probe -j2 >/dev/null

notebook=$(mktemp)
trap 'rm -f "$notebook"' EXIT
{
    printf 'MiniGesetzt=0\r\nMiniTop=10\r\nMiniLeft=20\r\nMaxiTop=30\r\nMaxiLeft=40\r\n'
    printf '[Kurznotiz]\r\ncall the garage\r\nbuy stamps\r\n{----------}\r\n'
    i=1
    while [ "$i" -le 20 ]; do
        printf '\r\n[Note %d of the Day]\r\nfirst line\r\nsecond line\r\nthird line\r\n' "$i"
        i=$((i + 1))
    done
} >"$notebook"

QT_QPA_PLATFORM=offscreen "$build/bench/startup_probe" \
    --scriva "$build/scriva" --bare "$build/bench/bare_window" \
    --notebook "$notebook" --runs "$runs" --warmup 3
