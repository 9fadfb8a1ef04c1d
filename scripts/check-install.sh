#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the installed program on the demo from an
# empty directory; then builds the Debian package, checks what it holds (the manual pages and
# the changelog compressed, the copyright file, the docs with every relative link resolving),
# runs lintian on it, and runs the program unpacked from it the same way.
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

# Every relative link of the installed Markdown pages under $1 names an installed file.
check_doc_links() {
    local doc=$1 page target path broken=()
    while IFS= read -r -d '' page; do
        while IFS= read -r target; do
            path=${target%%#*}
            [[ -z $path || $path =~ ^[A-Za-z][A-Za-z0-9+.-]*: ]] && continue
            [ -f "$(dirname "$page")/$path" ] || broken+=("${page#"$doc"/}: $target")
        done < <(grep -oE '\]\([^)]*\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/')
    done < <(find "$doc" -name '*.md' -print0)
    [ ${#broken[@]} -eq 0 ] || fail "links of the installed docs that name no installed file: ${broken[*]}"
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
run_demo "$tmp/prefix/bin/trevik"
if command -v groff >/dev/null; then
    for page in docs/*.1; do
        warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "the manual page $page: $warnings"
    done
fi
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"

rm -f "$build"/trevik_*.deb
(cd "$build" && cpack -G DEB >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$build"/trevik_"$version"_*.deb)
contents=$(dpkg-deb --contents "$deb")
doc=./usr/share/doc/trevik
expected=(./usr/bin/trevik ./usr/bin/trevik-pix ./usr/bin/trevik-report
    ./usr/share/trevik/trevik30.vfx
    "$doc/README.md" "$doc/copyright" "$doc/changelog.gz" "$doc/docs/report.schema.json")
for page in docs/*.1; do expected+=("./usr/share/man/man1/${page#docs/}.gz"); done
for page in docs/*.md; do expected+=("$doc/$page"); done
for path in "${expected[@]}"; do
    grep -q " $path\$" <<<"$contents" || fail "$deb lacks $path"
done
# Every file is root's, a program 0755 and anything else 0644: nothing writable by others.
bad_modes=$(dpkg-deb --contents "$deb" | awk '
    $2 != "root/root" { print; next }
    $1 ~ /^d/ { if ($1 != "drwxr-xr-x") print; next }
    $6 ~ /^\.\/usr\/bin\// { if ($1 != "-rwxr-xr-x") print; next }
    $1 != "-rw-r--r--" { print }')
[ -z "$bad_modes" ] || fail "$deb holds files of the wrong owner or mode: $bad_modes"
[ "$(dpkg-deb --field "$deb" Package Version | tr '\n' ' ')" = "Package: trevik Version: $version " ] ||
    fail "$deb has the wrong name or version"
maintainer=$(dpkg-deb --field "$deb" Maintainer)
dpkg-deb --extract "$deb" "$tmp/unpacked"
unpacked_doc="$tmp/unpacked/$doc"

# The manual pages and the changelog as gzip -9n makes them (no name, no time stamp, the
# best compression), the pages free of groff's warnings as installed.
for page in docs/*.1; do
    installed="$tmp/unpacked/usr/share/man/man1/${page#docs/}.gz"
    cmp -s <(gzip -9nc "$page") "$installed" || fail "${installed#"$tmp/unpacked"} is not $page compressed with gzip -9n"
    warnings=$(zcat "$installed" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "the installed manual page ${page#docs/}: $warnings"
done
cmp -s <(zcat "$unpacked_doc/changelog.gz" | gzip -9nc) "$unpacked_doc/changelog.gz" ||
    fail "$doc/changelog.gz is not compressed with gzip -9n"
# The changelog's latest entry is this version's, signed by the package's maintainer.
zcat "$unpacked_doc/changelog.gz" >"$tmp/changelog"
[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is not version $version"
[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Maintainer)" = "$maintainer" ] ||
    fail "the changelog's latest entry is not signed by the maintainer '$maintainer'"
# The copyright file in the machine-readable format, with a Files paragraph.
head -1 "$unpacked_doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$doc/copyright is not in the machine-readable copyright format"
grep -qx 'Files: \*' "$unpacked_doc/copyright" || fail "$doc/copyright has no Files paragraph for all files"
check_doc_links "$unpacked_doc"

# lintian's errors fail the check; its warnings are shown.
lintian --fail-on error "$deb" >"$tmp/lintian" 2>&1 || {
    cat "$tmp/lintian" >&2
    fail "lintian found errors in $deb"
}
grep -E '^W: ' "$tmp/lintian" >&2 || true

run_demo "$tmp/unpacked/usr/bin/trevik"
echo "check-install: $deb installs and runs the demo from an empty directory"
