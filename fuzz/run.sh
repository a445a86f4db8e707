#!/usr/bin/env bash
# Builds the libFuzzer target with clang and runs it under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the data files in fuzz/corpus/.
#   fuzz/run.sh [seconds]   (default 60)
# Fails on a crash, a sanitizer report, a leak, a broken property or an input that takes too
# long; the input is then saved in build-fuzz/ (crash-*, leak-*, timeout-*), and
# build-fuzz/fuzz_datafile build-fuzz/crash-... replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

compiler=""
for candidate in clang++-14 clang++; do
    if command -v "$candidate" >/dev/null; then
        compiler="$candidate"
        break
    fi
done
if [ -z "$compiler" ]; then
    echo "fuzz/run.sh: no clang++ found (tools/setup.sh installs clang-14)" >&2
    exit 1
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER="$compiler" "${launcher[@]}"
cmake --build build-fuzz -j2

# New inputs go to a corpus in the build folder; the seeds in the repository stay as they are.
# Leaks are looked for, but for fontconfig's own (fuzz/lsan.supp). The target saves its data
# file several times an input; in memory, where a sync costs nothing, it gets through more.
mkdir -p build-fuzz/corpus
files="${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    files=/dev/shm
fi
TMPDIR="$files" LSAN_OPTIONS=suppressions=fuzz/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/fuzz_datafile -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus
