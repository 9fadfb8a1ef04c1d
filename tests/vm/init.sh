#!/bin/sh
# PID 1 of a test VM: brings up the CD-ROM stack, runs the case's script and powers off.
# Everything the host reads comes over the serial console as lines starting with "@@".
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp && mount -t tmpfs tmp /tmp

# The modules in dependency order (no depmod in here); a missing one is said, not hidden.
while read -r module; do
    insmod "/modules/$module.ko" 2>/dev/null || echo "@@insmod-failed $module"
done </modules/order

# The case's script waits for its own devices (a drive may start empty); here only the
# controller's discovery is given time.
tries=0
while [ ! -e /dev/sg0 ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
[ -e /dev/sg0 ] || echo "@@no-sg0"

# put_file NAME: a file to the host, base64 between two markers.
put_file() {
    if [ -f "$1" ]; then
        echo "@@file $(basename "$1")"
        base64 "$1"
        echo "@@endfile"
    else
        echo "@@missing $(basename "$1")"
    fi
}
# mark NAME: asks the host to act on the drive (pull or insert a disc); the script goes on at
# once and polls the drive for the result itself.
mark() {
    echo "@@mark $1"
}

cd /tmp
cp /case/* /tmp/ 2>/dev/null
echo "@@ready $(cut -d' ' -f1 /proc/uptime)"
. /case/case.sh
echo "@@end $? $(cut -d' ' -f1 /proc/uptime)"
poweroff -f
