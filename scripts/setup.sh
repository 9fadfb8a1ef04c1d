#!/usr/bin/env bash
# Installs the Debian packages TREVIK builds with, unless they are all there already.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache clang-format
    libsdl2-dev libpng-dev libcairo2-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev
    xvfb xauth xdotool genisoimage xorriso imagemagick netpbm
    vcdimager mjpegtools bchunk jq
    clang libfuzzer-14-dev
    gddrescue
    lintian
    chromium
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
