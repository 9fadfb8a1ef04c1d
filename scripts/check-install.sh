#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the installed program on the demo from an
# empty directory; then builds the Debian package, checks what it holds, and runs the program
# unpacked from it the same way.
#   scripts/check-install.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# The demo's FAST test, the report, then EXIT TEST and the closing screen.
keys=enter,enter,enter,wait:120s,enter,right,right,right,right,right,enter,enter

fail() {
    echo "check-install: $*" >&2
    exit 1
}

# Runs the installed binary $1 on the demo in an empty directory, with no data folder named.
run_demo() {
    local bin=$1 run="$tmp/run"
    rm -rf "$run" && mkdir "$run"
    [ "$("$bin" --version)" = "trevik $version" ] || fail "$bin --version is not 'trevik $version'"
    (cd "$run" && env -u TREVIK_DATA_DIR "$bin" --demo --headless --keys "$keys" \
        >"$tmp/out" 2>"$tmp/err") || { cat "$tmp/err" >&2; fail "$bin failed on the demo"; }
    [ ! -s "$tmp/err" ] || { cat "$tmp/err" >&2; fail "$bin complained on the demo"; }
    grep -q "FAST MODE - one pass quick test" "$run/trevik.log" || fail "$bin wrote no test log"
    [ ! -e "$run/trevik30.vfx" ] || fail "$bin copied its title picture here"
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
run_demo "$tmp/prefix/bin/trevik"
if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$tmp/prefix/share/man/man1/trevik.1" 2>&1)
    [ -z "$warnings" ] || fail "the manual page: $warnings"
fi

rm -f "$build"/trevik_*.deb
(cd "$build" && cpack -G DEB >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$build"/trevik_"$version"_*.deb)
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/trevik ./usr/bin/trevik-pix ./usr/bin/trevik-report \
    ./usr/share/trevik/trevik30.vfx \
    ./usr/share/man/man1/trevik.1 ./usr/share/doc/trevik/README.md; do
    grep -q " $path\$" <<<"$contents" || fail "$deb lacks $path"
done
[ "$(dpkg-deb --field "$deb" Package Version | tr '\n' ' ')" = "Package: trevik Version: $version " ] ||
    fail "$deb has the wrong name or version"
dpkg-deb --extract "$deb" "$tmp/unpacked"
run_demo "$tmp/unpacked/usr/bin/trevik"
echo "check-install: $deb installs and runs the demo from an empty directory"
