#!/usr/bin/env bash
# Installs what is needed, builds TREVIK and runs the built-in demo: a simulated drive with a
# synthetic disc. In a window when there is a display, else headless with a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
cd build
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./trevik --demo "$@"
fi
echo "No display: running headless; screens go to build/demo-*.png"
# Title, warning window, the menu, FAST MODE on the demo disc and its report, then EXIT TEST.
exec ./trevik --demo --headless --screenshot demo-end.png --keys \
    "wait:1s,shot:demo-title.png,enter,wait:1s,shot:demo-warning.png,enter,wait:1s,shot:demo-menu.png,enter,wait:1s,shot:demo-disc.png,wait:120s,shot:demo-report.png,enter,right,right,right,right,right,enter,wait:1s,shot:demo-closing.png,enter" "$@"
