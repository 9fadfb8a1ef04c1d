#!/usr/bin/env bash
# The VM tests: Debian's kernel in QEMU with an emulated CD-ROM drive, the project's binaries
# in a small initramfs, on both buses (virtio-scsi and AHCI). Installs what it needs, fetches
# the kernel into BUILD_DIR/vm-cache, and fails loudly when a VM cannot run.
#   scripts/vm-test.sh [BUILD_DIR] [--only NAME] [--jobs N]
# BUILD_DIR (default build) must hold a built trevik and trevik-drive-check.
# TREVIK_SKIP_VM=1 skips the stage, saying so (for a developer's quick run, never in CI).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${TREVIK_SKIP_VM:-}" ]; then
    echo "VM tests SKIPPED: TREVIK_SKIP_VM is set"
    exit 0
fi
build="${1:-build}"
[ $# -gt 0 ] && shift

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
packages=(qemu-system-x86 busybox-static genisoimage python3 gddrescue)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The kernel: the package that linux-image-amd64 depends on, unpacked for its vmlinuz and the
# few module folders the VM loads.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}'
}
package=$(kernel_package)
if [ -z "$package" ]; then
    $sudo apt-get update -qq
    package=$(kernel_package)
fi
if [ -z "$package" ]; then
    echo "VM tests FAILED: apt cannot tell which kernel linux-image-amd64 depends on" >&2
    exit 1
fi
cache="$build/vm-cache"
root="$cache/$package"
if [ ! -f "$root/.unpacked" ]; then
    rm -rf "$root"
    mkdir -p "$root"
    (cd "$cache" && rm -f "$package"_*.deb && apt-get download -q "$package" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
    deb=$(ls "$cache/$package"_*.deb)
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$root" --wildcards './boot/vmlinuz-*' \
        './lib/modules/*/kernel/drivers/scsi/*' './lib/modules/*/kernel/drivers/ata/*' \
        './lib/modules/*/kernel/drivers/cdrom/*' './lib/modules/*/kernel/drivers/virtio/*'
    rm -f "$deb"
    touch "$root/.unpacked"
fi

exec python3 tests/vm/run.py --build "$build" --kernel-root "$root" --work "$build/vm-work" "$@"
