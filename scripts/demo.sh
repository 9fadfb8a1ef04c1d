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
echo "No display: running headless; the screen goes to demo.png"
exec ./trevik --demo --headless --batch fast --screenshot demo.png "$@"
