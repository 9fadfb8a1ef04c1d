#!/usr/bin/env bash
# Makes the README's pictures of the main screens in docs/screens/ with a headless run of the
# built program on the demo: the title, the warning, the menu, a SMART test's report, the
# hardware test, its spindle graph and the closing screen.
#   scripts/make-screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out=$PWD/docs/screens
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
keys="shot:$out/title.png,enter,shot:$out/warning.png,enter,shot:$out/menu.png"
keys+=",right,enter,wait:500s,shot:$out/smart-report.png,enter"
keys+=",right,right,right,enter,wait:300s,shot:$out/hardware.png,enter"
keys+=",wait:5s,shot:$out/hardware-graph.png,enter,enter"
keys+=",wait:5s,right,enter,wait:5s,shot:$out/closing.png,enter"
# The title picture comes from the build's folder; the logs go to the temporary one.
(cd "$tmp" && TREVIK_DATA_DIR="$build" "$build/trevik" --demo --headless --keys "$keys" >/dev/null)
ls "$out"
