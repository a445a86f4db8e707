#!/usr/bin/env bash
# The Debian package as a distribution would take it: built twice with dpkg-buildpackage (the
# source package and the binaries, then the binaries again), from two build paths, in two time
# zones and minutes apart, and the binaries of the two builds compared byte for byte
# (diffoscope's summary when they differ); then lintian on the source package and the binaries
# with no error and no warning, hardening-check on the program, and no RUNPATH. Leaves the .deb files of the first build in
# <output folder> (CI then hands them to test_deb.sh).
#   bash tests/package/build_deb.sh <output folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
. "$here/lib.sh"
[ $# = 1 ] || fail "usage: build_deb.sh <output folder>"
mkdir -p "$1"
out=$(cd "$1" && pwd)
for tool in dpkg-buildpackage dh lintian hardening-check diffoscope; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see tools/setup.sh)"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Builds a copy of the source tree at $1 (outside any build folder or checkout data) with
# dpkg-buildpackage option $2, with the remaining arguments as the environment; the packages
# land in the folder above it.
build_at() {
    local tree=$1 what=$2
    shift 2
    mkdir -p "$tree"
    tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude='./obj-*' \
        --exclude=./debian/scriva --exclude=./debian/scriva-dbgsym --exclude=./debian/.debhelper \
        --exclude=./debian/tmp --exclude=./debian/files --exclude='./debian/*.substvars' \
        --exclude=./debian/debhelper-build-stamp -cf - . |
        tar -C "$tree" -xf -
    echo "building in $tree"
    (cd "$tree" && env "$@" dpkg-buildpackage "$what" -us -uc) >"$tree.log" 2>&1 ||
        fail "dpkg-buildpackage in $tree: $(tail -n 40 "$tree.log")"
}
first=$scratch/first/scriva
second=$scratch/second/a/longer/path/scriva-source
build_at "$first" --build=full TZ=UTC LC_ALL=C.UTF-8
build_at "$second" --build=binary TZ=Pacific/Kiritimati LC_ALL=C

# Byte for byte, every package of the two builds.
debs=$(cd "$(dirname "$first")" && ls ./*.deb)
[ -n "$debs" ] || fail "the build made no .deb"
grep -q '_amd64.deb$' <<<"$debs" && grep -q 'dbgsym_.*\.deb$' <<<"$debs" ||
    fail "expected scriva and scriva-dbgsym, got: $debs"
different=
for deb in $debs; do
    if ! cmp -s "$(dirname "$first")/$deb" "$(dirname "$second")/$deb"; then
        different=yes
        echo "$deb differs between the two builds:"
        diffoscope --text - "$(dirname "$first")/$deb" "$(dirname "$second")/$deb" |
            head -n 200 || true
    fi
done
[ -z "$different" ] || fail "the two builds differ"
echo "the two builds are byte for byte the same: $(tr '\n' ' ' <<<"$debs")"

# lintian on what the first build made, the source package with it: any error or warning fails.
changes=$(ls "$(dirname "$first")"/*.changes)
lintian --pedantic --display-info --display-experimental --fail-on error,warning "$changes" ||
    fail "lintian reports errors or warnings"
echo "lintian: no error, no warning"

# The installed program: every hardening feature, and no RUNPATH. hardening-check sees
# FORTIFY only through the checking variants of calls; the compiler keeps a plain call where it
# proves the buffer large enough, and this program has no other kind, so the flag is checked on
# every compile line of the build instead. Control-flow protection is not among Debian 12's
# build flags.
deb=$(ls "$(dirname "$first")"/scriva_*_amd64.deb)
dpkg-deb -x "$deb" "$scratch/unpacked"
program=$scratch/unpacked/usr/bin/scriva
hardening-check "$program" || true
hardening-check --quiet --nofortify --nocfprotection "$program" || fail "hardening-check"
compiles=$(grep -E '^([^ ]+/ccache )?/usr/bin/c\+\+ .* -o [^ ]+\.o -c ' "$first.log") || fail "no compile lines in the build log"
for flag in -g -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2; do
    ! grep -v -e " $flag " <<<"$compiles" | head -n 3 | grep . || fail "compiled without $flag (above)"
done
! readelf -d "$program" | grep -Eq 'RUNPATH|RPATH' || fail "the program carries a RUNPATH"

cp "$(dirname "$first")"/*.deb "$out/"
echo "packages in $out"
