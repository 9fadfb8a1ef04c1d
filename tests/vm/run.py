#!/usr/bin/env python3
"""The VM tests: each case boots Debian's kernel in QEMU on one bus (virtio-scsi or AHCI)
with an emulated CD-ROM drive, runs the project's binaries against /dev/sr0 and /dev/sg0, and
compares what they report with the same steps run on the ISO file here, or with the faults
that the case injected.

    run.py --build BUILD --kernel-root DIR --work DIR [--only SUBSTRING] [--jobs N]

A case is a Case(name, bus, script, check, ...): the guest's shell script, and a check that
gets the guest's result and the case's context and returns a list of failures. Adding a case
is adding one entry to CASES (see make_cases)."""

import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vmlib  # noqa: E402

ENODATA, EIO = 61, 5

# The program's run through the disc prompt to the disc panel and out: title, warning, FAST
# from the menu, a key at the panel, EXIT TEST, the closing screen.
# FAST MODE: the panel's picture as the scan begins (the host takes it at the first wait it
# sees, before the drive's timing shows anywhere but the scan's corner), then time for the
# whole test (machine time, which the VM's virtual clock spends at once) before the report's
# key, so that a drive and a file both end the test the same way.
PANEL_KEYS = ("enter,enter,enter,shot:panel.png,wait:600s,enter,"
              "right,right,right,right,right,enter,enter")


# Where the screenshot shows the disc: the panel box, and the mode and LEADOUT lines. The FAST
# test that runs behind them (its sector counter, graph and spinning disc) moves with the
# drive's timing, so the rest of the picture differs between a drive and a file.
PANEL_BOXES = [(100, 75, 540, 215), (0, 20, 300, 38)]


def same_panel(png_a, png_b):
    return bool(png_a) and bool(png_b) and all(
        vmlib.same_region(png_a, png_b, *box) for box in PANEL_BOXES)


def same_log(got, want):
    """The test's log of a drive and of a file, but for the test's time, which is the drive's
    own: every other line (identity, pass states, counters, verdict) is the same."""
    def steady(log):
        return [l for l in log_lines(log) if not l.startswith("TEST TIME:")]
    return got is not None and want is not None and steady(got) == steady(want)


def root_record(f, name):
    """The offset in an ISO file of the root directory's record of name."""
    f.seek(16 * vmlib.SECTOR + 156 + 2)  # the primary descriptor's root record: its extent
    root = int.from_bytes(f.read(4), "little")
    f.seek(root * vmlib.SECTOR)
    directory = f.read(vmlib.SECTOR)
    at = 0
    while at < len(directory) and directory[at]:
        length, name_length = directory[at], directory[at + 32]
        if directory[at + 33:at + 33 + name_length] == name:
            return root * vmlib.SECTOR + at
        at += length
    raise ValueError("no %r in the root directory" % name)


def file_extent(iso, name):
    """(first sector, sectors) of a file of the root directory, as its record gives them."""
    with open(iso, "rb") as f:
        f.seek(root_record(f, name) + 2)
        record = f.read(12)
    first, size = int.from_bytes(record[0:4], "little"), int.from_bytes(record[8:12], "little")
    return first, (size + vmlib.SECTOR - 1) // vmlib.SECTOR


def declared_sectors(iso):
    """The volume space size of an ISO's primary descriptor."""
    with open(iso, "rb") as f:
        f.seek(16 * vmlib.SECTOR + 80)
        return int.from_bytes(f.read(4), "little")


class Context:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.work = os.path.abspath(args.work)
        self.kernel_root = os.path.abspath(args.kernel_root)
        self.kernel = [os.path.join(self.kernel_root, "boot", f)
                       for f in os.listdir(os.path.join(self.kernel_root, "boot"))
                       if f.startswith("vmlinuz")][0]
        self.trevik = os.path.join(self.build, "trevik")
        self.check = os.path.join(self.build, "tests", "trevik-drive-check")
        self.base = os.path.join(self.work, "base.cpio.gz")
        self.discs = {}
        self.host_runs = {}
        self.lock = threading.Lock()

    def disc(self, name, data_bytes, seed):
        """An ISO made by genisoimage from files of seeded pseudo-random bytes."""
        with self.lock:
            if name in self.discs:
                return self.discs[name]
            content = os.path.join(self.work, name + "-content")
            shutil.rmtree(content, ignore_errors=True)
            os.makedirs(content)
            rng = random.Random(seed)
            with open(os.path.join(content, "readme.txt"), "w") as f:
                f.write("TREVIK test disc %s\n" % name)
            with open(os.path.join(content, "data.bin"), "wb") as f:
                f.write(rng.randbytes(data_bytes))
            iso = os.path.join(self.work, name + ".iso")
            subprocess.run(["genisoimage", "-quiet", "-V", "TREVIK_" + name.upper(), "-p",
                            "PREPARER", "-o", iso, content], check=True)
            self.discs[name] = iso
            return iso

    def big_disc(self, name, sectors, seed, missing=0, data_at=None):
        """A generated ISO whose primary descriptor declares sectors (both byte orders of its
        volume space size) and whose file is extended sparse to that size, for the tests that
        want a full-size disc. missing: sectors at the declared end that the file does not
        hold (a disc whose last sectors cannot be read); data_at: the sector that data.bin's
        directory record moves it to, keeping its length."""
        small = self.disc(name + "-base", 3_000_000, seed)
        with self.lock:
            if name in self.discs:
                return self.discs[name]
            iso = os.path.join(self.work, name + ".iso")
            shutil.copy(small, iso)
            with open(iso, "r+b") as f:
                f.seek(16 * vmlib.SECTOR + 80)
                f.write(sectors.to_bytes(4, "little") + sectors.to_bytes(4, "big"))
                if data_at is not None:
                    at = root_record(f, b"DATA.BIN;1")
                    f.seek(at + 2)
                    f.write(data_at.to_bytes(4, "little") + data_at.to_bytes(4, "big"))
                f.truncate((sectors - missing) * vmlib.SECTOR)
            self.discs[name] = iso
            return iso

    def sectors(self, iso):
        return os.path.getsize(iso) // vmlib.SECTOR

    def host_check(self, *args):
        return subprocess.run([self.check] + list(args), capture_output=True, text=True,
                              check=True).stdout.splitlines()

    def host_panel(self, iso):
        """The program's panel run on the ISO file: (exit code, stdout lines, log, picture)."""
        with self.lock:
            if iso in self.host_runs:
                return self.host_runs[iso]
            where = os.path.join(self.work, "host-" + os.path.basename(iso))
            shutil.rmtree(where, ignore_errors=True)
            os.makedirs(where)
            shutil.copy(os.path.join(self.build, "trevik30.vfx"), where)
            run = subprocess.run([self.trevik, "--headless", "--cd", iso, "--keys", PANEL_KEYS],
                                 cwd=where, capture_output=True, text=True)
            result = (run.returncode, run.stdout.splitlines(),
                      open(os.path.join(where, "trevik.log"), "rb").read(),
                      open(os.path.join(where, "panel.png"), "rb").read())
            self.host_runs[iso] = result
            return result


class Case:
    def __init__(self, name, bus, script, check, disc=None, errors=(), slow=(), on_mark=None,
                 files=None, timeout=150):
        self.name = name
        self.bus = bus
        self.script = script
        self.check = check
        self.disc = disc        # (name, data bytes, seed) or None for an empty drive
        self.errors = errors
        self.slow = slow
        self.on_mark = on_mark
        self.files = files or {}
        self.timeout = timeout
        # A case whose checks judge the wall-clock time of the guest's reads (rates, slow
        # requests, slow zones) against the drive's: a host busy with the other VMs can hold a
        # request up. Such a case that fails is run once more on its own, after the others;
        # both runs are shown, and it passes only if the second passes.
        self.timed = False


# --- what the guest runs --------------------------------------------------------------------

def panel_script(device):
    return """
cp /bin/trevik30.vfx .
trevik --headless --cd %s --keys %s >out.txt 2>err.txt
echo "@@exit $?"
put_file out.txt
put_file err.txt
put_file trevik.log
put_file panel.png
""" % (device, PANEL_KEYS)


def lines_with(result, prefix):
    return [l for l in result.lines if l.startswith(prefix)]


def compare_panel(ctx, iso, result, failures):
    code, out, log, picture = ctx.host_panel(iso)
    exits = [l for l in section(result, "panel") if l.startswith("@@exit")]
    if exits != ["@@exit %d" % code]:
        failures.append("the program ended with %s in the VM, %d on the file" % (exits, code))
    guest_out = result.files.get("out.txt", b"").decode(errors="replace").splitlines()
    if guest_out != out:
        failures.append("console lines differ:\nVM:   %s\nfile: %s" % (guest_out, out))
    if not same_log(result.files.get("trevik.log"), log):
        failures.append("trevik.log differs:\nVM:   %r\nfile: %r" % (
            result.files.get("trevik.log"), log))
    if not same_panel(result.files.get("panel.png"), picture):
        failures.append("the disc panel's picture differs from the file's")


# --- cases ----------------------------------------------------------------------------------

def identify_case(bus):
    disc = ("disc", 3_000_000, 13)

    def check(ctx, result):
        failures = []
        iso = ctx.disc(*disc)
        n = ctx.sectors(iso)
        expected = ctx.host_check(iso, "identify", "scan", "0", str(n))
        for device in ("sr0", "sg0"):
            got = [l for l in section(result, device) if not l.startswith("overhead")]
            identity = [l for l in got if l.startswith("identity ")]
            if not identity or "QEMU" not in identity[0]:
                failures.append("%s: no drive identity in %s" % (device, got))
            # The SCSI drive reports the serial number it was given; the ATAPI one has none.
            serials = [l for l in got if l.startswith("serial ")]
            want = ["serial " + vmlib.DRIVE_SERIAL] if bus == "virtio" else []
            if serials != want:
                failures.append("%s: serial %s, the drive's is %s" % (device, serials, want))
            got = [l for l in got if not l.startswith(("identity ", "serial "))]
            if got != expected:
                failures.append("%s reads differ from the file:\nVM:   %s\nfile: %s" % (
                    device, got, expected))
        compare_panel(ctx, iso, result, failures)
        # A user outside the drive's group is told what to do, and exit 66; in the group the
        # drive opens.
        denied = section(result, "denied")
        if "@@exit 66" not in denied or not any(
                "Permission denied; to use the drive, join the 'cdrom' group" in l
                for l in denied):
            failures.append("no permission advice and exit 66: %s" % denied)
        granted = section(result, "granted")
        if not any(l.startswith("capacity %d" % n) for l in granted):
            failures.append("a member of the cdrom group cannot read: %s" % granted)
        # The kernel lets a member ask the drive what it holds: the CD-ROM profile, not the
        # fallback by capacity.
        if "profile 0008" not in granted or "medium cd 1 none 0 %d" % n not in granted:
            failures.append("a member of the cdrom group is not told the medium: %s" % granted)
        return failures

    def script(ctx):
        n = ctx.sectors(ctx.disc(*disc))
        return """
for device in sr0 sg0; do
    echo "@@section $device"
    trevik-drive-check /dev/$device identify scan 0 %d
done
echo "@@section panel"
%s
chgrp 24 /dev/sr0 && chmod 660 /dev/sr0
echo "@@section denied"
su -s /bin/sh user -c "trevik --headless --cd /dev/sr0" 2>&1
echo "@@exit $?"
echo "@@section granted"
su -s /bin/sh member -c "trevik-drive-check /dev/sr0 identify medium" 2>&1
echo "@@section end"
""" % (n, panel_script("/dev/sr0"))

    return Case("identify-" + bus, bus, script, check, disc=disc)


def list_drives_case(bus):
    """trevik --list-drives against the kernel's drive: its identity as the kernel read it
    (sysfs), the medium and its size as the ISO has them, and the access of a user outside the
    drive's group, in it, and of one that no group would help; then the empty tray, and a
    DVD-sized disc put in (the drive's own profile for it)."""
    disc = ("disc", 3_000_000, 13)

    def on_mark(vm, name, ctx):
        if name == "eject":
            vm.eject()
        elif name == "insert":
            vm.insert(ctx.big_disc("dvd", DVD_SECTORS, 16))

    def fields(result, name):
        text = result.files.get(name, b"").decode(errors="replace")
        return [line.split("\t") for line in text.splitlines()]

    def check(ctx, result):
        failures = []
        n = ctx.sectors(ctx.disc(*disc))
        kernel = [result.files.get("sys-" + f, b"").decode(errors="replace").strip()
                  for f in ("vendor", "model", "rev")]
        # What QEMU's drives answer: its name as the vendor, and a model of its own on each bus.
        model = {"virtio": "QEMU CD-ROM", "ahci": "QEMU DVD-ROM"}[bus]
        if kernel[:2] != ["QEMU", model] or not kernel[2]:
            failures.append("the kernel's INQUIRY of the drive: %s" % kernel)
        identity = ["/dev/sr0"] + kernel
        want = {
            "root.txt": [identity + ["cd", str(n), "ok"]],
            "member.txt": [identity + ["cd", str(n), "ok"]],
            "user.txt": [identity + ["-", "-", "no access: join the group 'cdrom'"]],
            "owner-only.txt": [identity + ["-", "-", "no access: Permission denied"]],
            "empty.txt": [identity + ["none", "0", "ok"]],
            "dvd.txt": [identity + ["dvd", str(DVD_SECTORS), "ok"]],
        }
        for name, lines in want.items():
            got = fields(result, name)
            if got != lines:
                failures.append("%s: %s, expected %s" % (name, got, lines))
        codes = [l for l in result.lines if l.startswith("@@exit")]
        if codes != ["@@exit 0"] * 6:
            failures.append("exit statuses %s" % codes)
        errors = [f for f in ("root-err.txt", "user-err.txt", "member-err.txt")
                  if result.files.get(f) != b""]
        if errors:
            failures.append("standard error not empty: %s" % [
                (f, result.files.get(f)) for f in errors])
        return failures

    script = r"""
tries=0
while [ ! -e /dev/sr0 ] && [ "$tries" -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
for f in vendor model rev; do cp /sys/block/sr0/device/$f sys-$f; put_file sys-$f; done
trevik --list-drives >root.txt 2>root-err.txt
echo "@@exit $?"
chgrp 24 /dev/sr0
chmod 600 /dev/sr0
su -s /bin/sh user -c "trevik --list-drives" >owner-only.txt 2>&1
echo "@@exit $?"
chmod 660 /dev/sr0
su -s /bin/sh user -c "trevik --list-drives" >user.txt 2>user-err.txt
echo "@@exit $?"
su -s /bin/sh member -c "trevik --list-drives" >member.txt 2>member-err.txt
echo "@@exit $?"
# Lists the drives into $2 until the listing holds the medium $1 (20 s at most).
list_until() {
    tries=0
    while [ "$tries" -lt 100 ]; do
        trevik --list-drives >"$2" 2>&1
        code=$?
        grep -q "	$1	" "$2" && break
        sleep 0.2
        tries=$((tries + 1))
    done
    echo "@@exit $code"
}
mark eject
list_until none empty.txt
mark insert
list_until dvd dvd.txt
for f in root root-err owner-only user user-err member member-err empty dvd; do
    put_file $f.txt
done
"""
    case = Case("list-drives-" + bus, bus, lambda ctx: script, check, disc=disc)
    case.on_mark = on_mark
    return case


def section(result, name):
    """The guest's lines between "@@section NAME" and the next section."""
    lines, inside = [], False
    for line in result.lines:
        if line.startswith("@@section "):
            inside = line.split()[1] == name
        elif inside:
            lines.append(line)
    return lines


# Sectors whose reads fail, and what each bus says about them.
BAD_SECTORS = [(300, ENODATA), (301, ENODATA), (777, EIO)]
ERROR_SENSE = {"virtio": {"3/11/00", "B/00/06"}, "ahci": {"5/21/00"}}


def errors_case(bus):
    disc = ("disc", 3_000_000, 13)

    def check(ctx, result):
        failures = []
        bad = [int(l.split()[1]) for l in lines_with(result, "bad ")]
        if bad != [lba for lba, _ in BAD_SECTORS]:
            failures.append("bad sectors %s, injected %s" % (bad, BAD_SECTORS))
        senses = {l.split()[7] for l in lines_with(result, "cmd 28") if l.split()[4] != "0"}
        if senses != ERROR_SENSE[bus]:
            failures.append("senses of the failed reads %s, expected %s" % (
                senses, ERROR_SENSE[bus]))
        return failures

    def script(ctx):
        n = ctx.sectors(ctx.disc(*disc))
        return "trevik-drive-check /dev/sg0 --commands scan 0 %d\n" % n

    return Case("errors-" + bus, bus, script, check, disc=disc, errors=BAD_SECTORS)


SLOW = (500, 531, 1.5)
# A read error in the same VM: blkdebug in front of the NBD server.
SLOW_CASE_ERROR = 900


def slow_case(bus):
    disc = ("disc", 3_000_000, 13)

    def check(ctx, result):
        failures = []
        iso = ctx.disc(*disc)
        slow = [tuple(int(float(x)) for x in l.split()[1:]) for l in lines_with(result, "slow ")]
        # Requests of 32 sectors from 0: the slow range falls in those of 480 and 512.
        ranges = [(a, b) for a, b, _ in slow]
        if ranges != [(480, 511), (512, 543)]:
            failures.append("slow requests %s, slow sectors %d-%d" % (slow, SLOW[0], SLOW[1]))
        if any(ms < SLOW[2] * 1000 for _, _, ms in slow):
            failures.append("a slow request took less than the delay: %s" % slow)
        bad = lines_with(result, "bad ")
        if bad != ["bad %d" % SLOW_CASE_ERROR]:
            failures.append("bad sectors %s, injected %d" % (bad, SLOW_CASE_ERROR))
        return failures

    def script(ctx):
        n = ctx.sectors(ctx.disc(*disc))
        return "trevik-drive-check /dev/sg0 --slow-ms 700 scan 0 %d\n" % n

    case = Case("slow-" + bus, bus, script, check, disc=disc, slow=[SLOW],
                errors=[(SLOW_CASE_ERROR, ENODATA)])
    case.timed = True
    return case


def eject_case(bus):
    disc = ("disc", 3_000_000, 13)
    second = ("second", 5_000_000, 14)

    def on_mark(vm, name, ctx):
        if name == "eject":
            vm.eject()
        elif name == "insert":
            vm.insert(ctx.disc(*second))

    def check(ctx, result):
        failures = []
        commands = lines_with(result, "cmd ")
        if not lines_with(result, "empty-after"):
            failures.append("the pulled disc was not noticed")
        if not lines_with(result, "disc-after"):
            failures.append("the new disc was not found")
        senses = [l.split()[7] for l in commands]
        if "2/3A/00" not in senses:
            failures.append("no 2/3A/00 while the tray was empty: %s" % senses)
        if senses.count("6/28/00") != 1:
            failures.append("not one unit attention after the change: %s" % senses)
        else:
            # The capacity is read again (and what the disc is: GET CONFIGURATION, READ DISC
            # STRUCTURE), then the read is tried once more and reads.
            after = [c for c in commands[senses.index("6/28/00") + 1:]
                     if not c.startswith(("cmd 46", "cmd AD"))]
            if len(after) < 2 or not after[0].startswith("cmd 25") or \
                    not after[1].startswith("cmd 28 16 1 0 0"):
                failures.append("after the unit attention: %s" % after[:3])
        capacity = lines_with(result, "capacity")
        n2 = ctx.sectors(ctx.disc(*second))
        if capacity[-1:] != ["capacity %d" % n2]:
            failures.append("capacity after the change %s, the new disc has %d" % (capacity, n2))
        return failures

    script = ("trevik-drive-check /dev/sr0 --commands identify read 16 mark eject "
              "wait-empty 20 mark insert wait-disc 30 identify\n")
    case = Case("eject-" + bus, bus, lambda ctx: script, check, disc=disc)
    case.on_mark = on_mark
    return case


def no_disc_case(bus):
    """An empty drive: the program's own disc prompt; a disc put in then is found."""
    disc = ("disc", 3_000_000, 13)

    def on_mark(vm, name, ctx):
        if name == "insert":
            vm.insert(ctx.disc(*disc))

    def check(ctx, result):
        failures = []
        iso = ctx.disc(*disc)
        if "prompt.png" not in result.files:
            failures.append("the program never waited at the disc prompt")
        code, _, log, _ = ctx.host_panel(iso)
        if lines_with(result, "@@exit") != ["@@exit %d" % code]:
            failures.append("exit %s" % lines_with(result, "@@exit"))
        # The log's disc lines are those of the disc put in (the header's lines are the same).
        if result.files.get("trevik.log") != log:
            failures.append("trevik.log after the insert differs from the file's:\n%r\n%r" % (
                result.files.get("trevik.log"), log))
        # The trace of the real drive: the probe's failed reads of the empty drive, then the
        # descriptors read from the new disc.
        trace = result.files.get("trace.csv", b"").decode().splitlines()
        rows = [r.split(",") for r in trace[1:]]
        if not trace or not trace[0].startswith("time_ms,request,sector,count,result,") or \
                not any(r[1:5] == ["read", "0", "1", "21"] for r in rows) or \
                not any(r[1:5] == ["read", "16", "1", "0"] for r in rows) or \
                any(len(r) != 13 or r[6:] != [""] * 7 for r in rows):
            failures.append("the drive's trace: %s" % trace[:8])
        return failures

    script = """
cp /bin/trevik30.vfx .
trevik --headless --clock real --cd /dev/sr0 --trace-cd trace.csv --keys \
enter,enter,enter,wait:500ms,shot:prompt.png,wait:8s,enter,wait:300ms,shot:panel.png,enter,\
right,right,right,right,right,enter,enter >out.txt 2>&1 &
program=$!
tries=0
while [ ! -f prompt.png ] && [ "$tries" -lt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
echo "@@mark insert"
wait $program
echo "@@exit $?"
put_file out.txt
put_file prompt.png
put_file trevik.log
put_file trace.csv
"""
    case = Case("no-disc-" + bus, bus, lambda ctx: script, check, disc=None)
    case.on_mark = on_mark
    return case


QUIRK_LINES = (b"Windows-95 CD-driver bug 1 (fallen read) detected!\r\n"
               b"This is KNOWN bug - bypass activated, but false results possible!\r\n")


def quirk_case(bus):
    """Sectors 0 and 15 unreadable on a real drive: the driver-quirk probe finds the fallen
    read, and the disc panel follows from sector 16 on."""
    disc = ("disc", 3_000_000, 13)

    def check(ctx, result):
        failures = []
        code, out, log, _ = ctx.host_panel(ctx.disc(*disc))
        got = result.files.get("trevik.log", b"")
        if QUIRK_LINES not in got or got.replace(QUIRK_LINES, b"") != log:
            failures.append("the log is not the file's with the fallen-read lines:\n%r\n%r" % (
                got, log))
        if [l for l in section(result, "panel") if l.startswith("@@exit")] != ["@@exit %d" % code]:
            failures.append("exit %s" % section(result, "panel"))
        return failures

    def script(ctx):
        return 'echo "@@section panel"\n' + panel_script("/dev/sr0")

    return Case("quirk-" + bus, bus, script, check, disc=disc,
                errors=[(0, ENODATA), (15, ENODATA)])


def program_case(name, bus, make_disc, keys, check, errors=(), slow=(), files=(),
                 timeout=150):
    """The whole program on /dev/sr0 with a key script, as a user would run it: make_disc(ctx)
    gives the ISO, and check(ctx, result, host) gets the VM's result and the same run on the
    ISO file here (a dict with "exit", "out", and every file named in files). The VM's files
    are in result.files, its exit in the line "@@exit N"."""

    def script(ctx):
        puts = "".join("put_file %s\n" % f for f in files)
        return ("cp /bin/trevik30.vfx .\n"
                "trevik --headless --cd /dev/sr0 --trace-cd trace.csv --keys %s >out.txt 2>&1\n"
                'echo "@@exit $?"\nput_file out.txt\nput_file trace.csv\n%s' % (keys, puts))

    def run_on_file(ctx):
        iso = make_disc(ctx)
        where = os.path.join(ctx.work, name + "-host")
        shutil.rmtree(where, ignore_errors=True)
        os.makedirs(where)
        shutil.copy(os.path.join(ctx.build, "trevik30.vfx"), where)
        run = subprocess.run([ctx.trevik, "--headless", "--cd", iso, "--keys", keys],
                             cwd=where, capture_output=True)
        host = {"exit": run.returncode, "out": run.stdout + run.stderr}
        for f in files:
            path = os.path.join(where, f)
            host[f] = open(path, "rb").read() if os.path.exists(path) else None
        return host

    case = Case(name, bus, script, lambda ctx, result: check(ctx, result, run_on_file(ctx)),
                errors=errors, slow=slow, timeout=timeout)
    case.make_disc = make_disc
    return case


RATE_CAP = 65535  # KB/s: the test's figures stop there


# How far below the drive's rate a transfer figure may lie: a series of under one tick of the
# program's clock of hundredths timed as two ticks, with a margin.
SLOW_TICKS = 2.5


def hwtest_plausible(log, trace):
    """The hardware test's figures against the drive's own record of the same reads (the
    trace's start and command times): a transfer figure is the drive's median rate over its
    reads of 16 sectors or more, each read timed to the start of the next request, capped at
    65,535 KB/s, within a factor of 2 above and 2.5 below: the test times whole series on a
    clock of hundredths, and a series this drive reads in a few milliseconds is timed as one
    tick (64,000 KB/s for 640 KB) or, with the emulated guest's own work between its
    requests, two (32,000: half the rate, the lowest figure taken as plausible); three (a
    third) happens when the busy host held a request up, and the case runs again on its own;
    one shown as a lower bound (">N") lies at or below that rate;
    a seek is at most the median one-sector read plus two clock steps."""
    failures = []
    rows = [r.split(",") for r in trace.decode().splitlines()[1:]]
    good = [(int(r[3]), float(r[5])) for r in rows if r[1] == "read" and r[4] == "0"]
    # A read's span runs to the start of the next request: the program's clock sees the guest's
    # own time between two ioctls as well, which grows when the VM's host is busy.
    starts = [float(r[0]) for r in rows]
    spans = [(int(r[3]), (starts[i + 1] if i + 1 < len(rows) else starts[i] + float(r[5])) -
              starts[i]) for i, r in enumerate(rows) if r[1] == "read" and r[4] == "0"]
    big = sorted(n * 2048 / 1024 / (ms / 1000) for n, ms in spans if n >= 16 and ms > 0)
    single = sorted(ms for n, ms in good if n == 1)
    if not big or not single:
        return ["the drive's trace has no reads to judge by: %d rows" % len(rows)]
    rate, seek = big[len(big) // 2], single[len(single) // 2]
    expected = min(rate, RATE_CAP)
    figures = []
    for line in log:
        if "TRANSFER" in line and "Kb/s" in line:
            figures.append((line, line.split()[-2]))
        elif "SEEK" in line and line.endswith(" mS"):
            if int(line.split()[-2]) > seek + 22:
                failures.append("%s: the drive's one-sector reads take %.2f ms" % (line, seek))
    if len(figures) < 6:
        failures.append("too few transfer figures in %s" % log)
    for line, figure in figures:
        bound = figure.startswith(">")
        value = int(figure.lstrip(">"))
        if bound and value > expected * 1.05 or \
                not bound and not expected / SLOW_TICKS <= value <= expected * 2:
            failures.append("%s: the drive reads %.0f KB/s (%d reads of 16 sectors or more)" %
                            (line, rate, len(big)))
    return failures


def big_panel_case(bus):
    """A full-size disc (333,000 sectors declared, the file sparse): the panel and its log
    lines through the drive equal those of the file."""
    keys = PANEL_KEYS

    def check(ctx, result, host):
        failures = []
        if lines_with(result, "@@exit") != ["@@exit %d" % host["exit"]]:
            failures.append("exit %s, on the file %d" % (lines_with(result, "@@exit"),
                                                        host["exit"]))
        if not same_log(result.files.get("trevik.log"), host["trevik.log"]):
            failures.append("trevik.log differs from the file's run")
        if not same_panel(result.files.get("panel.png"), host["panel.png"]):
            failures.append("the disc panel's picture differs from the file's run")
        if b"CD SIZE : 333000 sec" not in (host["trevik.log"] or b""):
            failures.append("the disc's size is not in the log: %r" % host["trevik.log"])
        return failures

    return program_case("big-panel-" + bus, bus, lambda ctx: ctx.big_disc("big", 333_000, 15),
                        keys, check, files=("trevik.log", "panel.png"))


# The SMART test of the full-size disc: title, warning, SMART from the menu, the test (the
# wait is machine time, long enough for the slow zones), a key at the report, EXIT TEST.
SMART_KEYS = "enter,enter,right,enter,wait:3000s,shot:report.png,esc,enter"
# Read errors and a slow zone in the FLUSH pass, which reads the disc's last 626 chunks of
# 32 sectors whole (from sector 312,904 on), each chunk as reads of 8 sectors.
SMART_ERRORS = [(320_000, ENODATA), (320_001, ENODATA), (326_010, EIO)]
SMART_SLOW = [(316_000, 316_031, 0.6)]


def log_lines(data):
    return (data or b"").decode("cp437").split("\r\n")


def zones(lines, kind):
    """The log's zones of one kind as (first sector, sectors)."""
    found = []
    for line in lines:
        if line.startswith(kind + ": sect "):
            words = line.split()
            found.append((int(words[2]), int(words[4].lstrip("+"))))
    return found


def smart_case(bus):
    """A SMART test of the full-size disc with read errors and a slow zone at known sectors:
    the identity lines are the file's, the error zones lie on the injected errors and only
    there, and the unstable zones cover the slow sectors."""

    def check(ctx, result, host):
        failures = []
        if lines_with(result, "@@exit") != ["@@exit %d" % host["exit"]]:
            failures.append("exit %s, on the file %d" % (lines_with(result, "@@exit"),
                                                        host["exit"]))
        got, want = log_lines(result.files.get("trevik.log")), log_lines(host["trevik.log"])
        # The header and the identity lines, up to the LEADOUT's, are the file's.
        head = want.index("LEADOUT: OK") + 1 if "LEADOUT: OK" in want else 0
        if not head or got[:head] != want[:head]:
            failures.append("identity lines differ:\nVM:   %s\nfile: %s" % (got[:head],
                                                                           want[:head]))
        errors = zones(got, "ERRORS")
        injected = [lba for lba, _ in SMART_ERRORS]
        # Every injected sector lies in an error zone, and every error zone holds one.
        for lba in injected:
            if not any(first <= lba < first + n for first, n in errors):
                failures.append("injected error at %d is in no error zone: %s" % (lba, errors))
        for first, n in errors:
            if not any(first <= lba < first + n for lba in injected):
                failures.append("error zone %d +%d holds no injected error" % (first, n))
        # The drive's own record: the failed reads are those over an injected sector.
        rows = [r.split(",") for r in result.files.get("trace.csv", b"").decode().splitlines()[1:]]
        for r in rows:
            first, n, failed = int(r[2]), int(r[3]), r[4] != "0"
            if failed != any(first <= lba < first + n for lba in injected):
                failures.append("the drive's read %s failed=%s, injected %s" % (r[:5], failed,
                                                                                injected))
        # Every slow sector lies in an unstable zone (a slow chunk's zone starts one chunk
        # before it: the step is slower than the one before).
        unstable = zones(got, "UNSTABLE")
        for first, last, _ in SMART_SLOW:
            outside = [lba for lba in range(first, last + 1)
                       if not any(z <= lba < z + n for z, n in unstable)]
            if outside:
                failures.append("slow sectors %s are in no unstable zone: %s" % (
                    outside[:4], unstable))
        # The counts of the summary follow the zones.
        summary = "SUMMARY: FATAL ERRORS:%d, UNSTABLE TRACKS:%d" % (len(errors), len(unstable))
        if summary not in got:
            failures.append("no '%s' in %s" % (summary, got))
        return failures

    return program_case("smart-" + bus, bus, lambda ctx: ctx.big_disc("big", 333_000, 15),
                        SMART_KEYS, check, errors=SMART_ERRORS, slow=SMART_SLOW,
                        files=("trevik.log", "report.png"), timeout=240)


# The hardware test: HARDWARE TEST from the menu, its start, the test, the two key waits at
# its end, EXIT TEST.
HWTEST_KEYS = ("enter,enter,right,right,right,right,enter,enter,wait:3000s,shot:hwtest.png,"
               "enter,esc,enter")


def hwtest_case(bus):
    """The hardware test of the full-size disc through the drive: it completes, its log
    header is the file's, and its transfer figures are plausible for the emulated drive."""

    def check(ctx, result, host):
        failures = []
        if lines_with(result, "@@exit") != ["@@exit %d" % host["exit"]]:
            failures.append("exit %s, on the file %d" % (lines_with(result, "@@exit"),
                                                        host["exit"]))
        got = log_lines(result.files.get("hardtest.log"))
        want = log_lines(host["hardtest.log"])
        if got[:4] != want[:4] or "FOUND: 333000 SECTORS ON TEST DISK" not in got:
            failures.append("the header differs:\nVM:   %s\nfile: %s" % (got[:4], want[:4]))
        # It completes: the closing rule, as on the file.
        if not got or not want or got[-2:] != want[-2:]:
            failures.append("the test did not complete: %s" % got[-3:])
        failures += hwtest_plausible(got, result.files.get("trace.csv", b""))
        return failures

    case = program_case("hwtest-" + bus, bus, lambda ctx: ctx.big_disc("big", 333_000, 15),
                        HWTEST_KEYS, check, files=("hardtest.log", "hwtest.png"), timeout=170)
    case.timed = True
    return case


# A single-layer DVD's capacity: QEMU's drive names the DVD-ROM profile for any medium larger
# than an 80-minute CD.
DVD_SECTORS = 2_295_104


def dvd_case(bus):
    """A DVD-sized disc (the ISO's volume space declared 2,295,104 sectors, the file sparse):
    the drive names the DVD-ROM profile and one layer, and LinuxDrive says it holds a DVD of
    one layer, the kernel's size and LinuxDrive's are the file's, the sectors at both ends
    (the last ones lie past 4 GB) read as the file's, and a SMART batch run through the drive
    is the file's (compare_smart_batch)."""

    def make_disc(ctx):
        return ctx.big_disc("dvd", DVD_SECTORS, 16)

    def steps(n):
        return ["scan", "0", "64", "scan", str(n - 64), "64"]

    def check(ctx, result):
        failures = []
        iso = make_disc(ctx)
        n = ctx.sectors(iso)
        got = section(result, "drive")
        # The medium is the drive's own answer, not the fallback by capacity: the DVD-ROM
        # profile, and one layer from sector 0 to the last (QEMU numbers a DVD's sectors from 0).
        answers = lines_with(result, "profile ") + lines_with(result, "structure ")
        if answers != ["profile 0010", "structure 1 0 000000 %06X %06X" % (n - 1, n - 1)]:
            failures.append("the drive's answers: %s" % answers)
        want = "medium dvd 1 none 0 %d" % n
        if lines_with(result, "medium ") != [want]:
            failures.append("medium %s, the disc is %s" % (lines_with(result, "medium "), want))
        # Until the image source tells what it holds it says a CD of 0 sectors; from then on
        # the file's medium is the drive's.
        on_file = [l for l in ctx.host_check(iso, "medium") if l.startswith("medium ")]
        if on_file != ["medium cd 1 none 0 0"] and on_file != [want]:
            failures.append("the file's medium %s, the drive's %s" % (on_file, want))
        expected = ctx.host_check(iso, "identify", *steps(n))
        reads = [l for l in got if l.startswith(("capacity ", "digest ", "bad "))]
        if reads != expected:
            failures.append("size and reads differ from the file:\nVM:   %s\nfile: %s" % (
                reads, expected))
        past = [l.split() for l in lines_with(result, "read ")]
        if [r[1:3] for r in past] != [[str(n), "21"]]:
            failures.append("a read past the last sector: %s" % past)
        kernel = section(result, "kernel")
        if kernel != [str(n * 4), str(n * vmlib.SECTOR)]:
            failures.append("the kernel's size %s, the file has %d sectors" % (kernel, n))
        # A SMART batch run of the whole disc through the drive is the file's.
        failures += compare_smart_batch(ctx, iso, "dvd", result)[0]
        return failures

    def script(ctx):
        n = ctx.sectors(make_disc(ctx))
        return """
echo "@@section drive"
trevik-drive-check /dev/sr0 --commands identify medium %s read %d
echo "@@section kernel"
cat /sys/block/sr0/size
blockdev --getsize64 /dev/sr0
%secho "@@section end"
""" % (" ".join(steps(n)), n, smart_batch_script())

    case = Case("dvd-" + bus, bus, script, check)
    case.make_disc = make_disc
    return case


def steady_report(report):
    """A batch run's report without what a drive's run legitimately has of its own: the source
    it names (a device, its INQUIRY answer, against an image file's path), and the times, which
    are the VM's wall time on a drive and the virtual clock's on a file, with what is judged by
    them alone: each pass's seconds, each step's timeCs and timeUs, the test's time, the FLUSH
    rate (computed only from a FLUSH pass that took time), and the unstable tracks and zones
    (steps slower than the one before); and when the run started and on which clock (the
    drive's wall time, the file's virtual one)."""
    r = {k: v for k, v in report.items() if k not in ("source", "started", "clock")}
    r["passes"] = [{k: v for k, v in p.items() if k != "seconds"} for p in r["passes"]]
    r["steps"] = [{k: v for k, v in st.items() if k not in ("timeCs", "timeUs")}
                  for st in r["steps"]]
    r["zones"] = [z for z in r["zones"] if z["kind"] != "unstable"]
    if "mergedZones" in r:
        r["mergedZones"] = [z for z in r["mergedZones"] if z["kind"] != "unstable"]
    r["summary"] = {k: v for k, v in r["summary"].items()
                    if k not in ("scanSeconds", "rateKbs", "unstableTracks", "unstablePercent")}
    return r


# The batch driver's own lines on standard error; the rest there is the progress and the
# program's console text, which tells timings ("dispersion: 2").
SUMMARY_LINES = ("trevik: ", "coverage: ", "zone: ", "  in ", "verdict: ", "no test: ",
                 "exit status: ", "figure: ")


def batch_summary(err):
    """A batch run's closing lines on standard error (its boxes, coverage, zones, files,
    verdict and exit status) without the progress lines, the program's console text and the
    unstable zones, which are timing."""
    lines, unstable = [], False
    for line in (err or b"").decode(errors="replace").splitlines():
        if not line.startswith(SUMMARY_LINES):
            continue
        if line.startswith("zone: "):
            unstable = line.startswith("zone: unstable")
        elif not line.startswith("  in "):
            unstable = False
        if not unstable:
            lines.append(line)
    return lines


# A SMART batch run as a user gives it, on /dev/sr0 in the VM and on the image file here.
SMART_BATCH = "trevik --batch smart --cd %s --report report.json --steps steps.csv"
SMART_BATCH_FILES = ("report.json", "err.txt", "trace.csv")


def smart_batch_script():
    return """
echo "@@section smart"
cp /bin/trevik30.vfx .
%s --trace-cd trace.csv >out.txt 2>err.txt
echo "@@exit $?"
%s""" % (SMART_BATCH % "/dev/sr0", "".join("put_file %s\n" % f for f in SMART_BATCH_FILES))


def smart_batch_on_file(ctx, iso, name):
    """The SMART batch run on the ISO file: (exit code, standard error, report or None)."""
    where = os.path.join(ctx.work, name + "-host")
    shutil.rmtree(where, ignore_errors=True)
    os.makedirs(where)
    shutil.copy(os.path.join(ctx.build, "trevik30.vfx"), where)
    run = subprocess.run([ctx.trevik] + (SMART_BATCH % iso).split()[1:], cwd=where,
                         capture_output=True)
    report = os.path.join(where, "report.json")
    with open(report) if os.path.exists(report) else open(os.devnull) as f:
        return run.returncode, run.stderr, json.loads(f.read() or "null")


def compare_smart_batch(ctx, iso, name, result):
    """The SMART batch run through the drive against the same run on the file: exit status,
    report but for its times and source, and closing summary are the file's; the disc's size
    is its descriptor's and its medium a single-layer DVD's, through the drive and on the file;
    the drive's failed reads (its trace) are those that reach past its last sector, the error
    zones the steps that made them, and a zone names data.bin where data.bin's directory
    record puts it. Returns (failures, the drive's report)."""
    failures = []
    code, err, want = smart_batch_on_file(ctx, iso, name)
    exits = [l for l in section(result, "smart") if l.startswith("@@exit")]
    if exits != ["@@exit %d" % code]:
        failures.append("the run ended with %s in the VM, %d on the file" % (exits, code))
    if want is None or "report.json" not in result.files:
        return failures + ["no report: VM %s, file %s" % ("report.json" in result.files,
                                                          want is not None)], None
    got = json.loads(result.files["report.json"])
    declared = declared_sectors(iso)
    for where, report in (("VM", got), ("file", want)):
        disc, medium = report["disc"], report["medium"] or {}
        if (disc["sectors"], disc["kb"]) != (declared, declared * 2):
            failures.append("%s: the disc is %d sectors, %d KB; the descriptor says %d" % (
                where, disc["sectors"], disc["kb"], declared))
        if (medium.get("kind"), medium.get("layers"), medium.get("capacitySectors")) != (
                "dvd", 1, DVD_SECTORS):
            failures.append("%s: the medium %s" % (where, medium))
    if got["source"]["kind"] != "device" or "QEMU" not in got["source"]["vendor"]:
        failures.append("the VM's source is not the drive: %s" % got["source"])
    steady_got, steady_want = steady_report(got), steady_report(want)
    for key in steady_want:
        if steady_got.get(key) != steady_want[key]:
            failures.append("the report's %s differs from the file's:\nVM:   %s\nfile: %s" % (
                key, json.dumps(steady_got.get(key))[:2000], json.dumps(steady_want[key])[:2000]))
    summary, want_summary = batch_summary(result.files.get("err.txt")), batch_summary(err)
    if summary != want_summary:
        failures.append("the closing summary differs:\nVM:   %s\nfile: %s" % (summary,
                                                                              want_summary))
    end = ctx.sectors(iso)
    rows = [r.split(",") for r in result.files.get("trace.csv", b"").decode().splitlines()[1:]]
    reads = [(int(r[2]), int(r[3]), r[4] != "0") for r in rows if r[1] == "read"]
    wrong = [r for r in reads if r[2] != (r[0] + r[1] > end)]
    if not reads or wrong:
        failures.append("the drive's reads that failed are not those past sector %d: %s" % (
            end, wrong[:4] or "no reads"))
    zones = [(z["first"], z["length"]) for z in got["zones"] if z["kind"] == "error"]
    past = [(st["sector"], st["count"]) for st in got["steps"] if st["sector"] + st["count"] > end]
    if zones != past:
        failures.append("error zones %s, the steps past sector %d %s" % (zones, end, past))
    first, length = file_extent(iso, b"DATA.BIN;1")
    for z in got["zones"]:
        overlaps = z["first"] < first + length and first < z["first"] + z["length"]
        if z["kind"] == "error" and z["files"] != (["/DATA.BIN"] if overlaps else []):
            failures.append("zone %s: data.bin lies on %d +%d" % (z, first, length))
    return failures, got


# The DVD of the SMART case: 2,295,104 sectors declared, the last DVD_MISSING of them not in
# the file (so not on the drive, which ends where the file does: still a DVD to QEMU), and
# data.bin moved by its directory record onto the last DVD_DATA_SECTORS declared sectors.
# The FLUSH pass reads the disc's end, so the test's error zones lie where the disc ends
# early, and name the file that lies there.
DVD_MISSING = 100
DVD_DATA_SECTORS = 1465  # data.bin's 3,000,000 bytes


def dvd_smart_case(bus):
    """The SMART batch run of compare_smart_batch on a DVD whose end cannot be read, so that
    the runs through the drive and on the file have error zones, with the file on them, to
    agree on."""

    def make_disc(ctx):
        return ctx.big_disc("dvd-short", DVD_SECTORS, 17, missing=DVD_MISSING,
                            data_at=DVD_SECTORS - DVD_DATA_SECTORS)

    def check(ctx, result):
        failures, got = compare_smart_batch(ctx, make_disc(ctx), "dvd-smart", result)
        if got is not None and not any(z["kind"] == "error" for z in got["zones"]):
            failures.append("no error zone over the missing end: %s" % got["zones"])
        return failures

    case = Case("dvd-smart-" + bus, bus, lambda ctx: smart_batch_script(), check)
    case.make_disc = make_disc
    return case


def timeout_case(bus):
    """A sector held longer than the command's timeout: a failed read, never a hang, and the
    drive reads again afterwards."""
    disc = ("disc", 3_000_000, 13)
    held = (800, 800, 12)

    def check(ctx, result):
        failures = []
        reads = lines_with(result, "read ")
        if len(reads) != 2 or reads[0].split()[2] != "21" or reads[1].split()[2] != "0":
            failures.append("held sector and the read after it: %s" % reads)
        held_commands = [l for l in lines_with(result, "cmd 28 800")]
        if not held_commands or held_commands[0].split()[4] == "0" and \
                held_commands[0].split()[7] == "-":
            failures.append("the held read did not fail: %s" % held_commands)
        return failures

    script = "trevik-drive-check /dev/sg0 --commands --timeout-ms 2000 read 800 read 16\n"
    return Case("timeout-" + bus, bus, lambda ctx: script, check, disc=disc, slow=[held])


# --- the read test ------------------------------------------------------------------------

MAP_STATES = (("?", "nonTried", "non-tried:"), ("+", "finished", "rescued:"),
              ("*", "nonTrimmed", "non-trimmed:"), ("/", "nonScraped", "non-scraped:"),
              ("-", "bad", "bad-sector:"))


def ddrescuelog(ctx, name, data, *args):
    """ddrescuelog (GNU ddrescue's reader of map files) run here on a map the VM wrote, in a
    file of its own (cases of both buses check maps of the same name at once)."""
    with tempfile.NamedTemporaryFile(dir=ctx.work, suffix="-" + name) as f:
        f.write(data)
        f.flush()
        return subprocess.run(["ddrescuelog"] + list(args) + [f.name], capture_output=True,
                              text=True, check=True).stdout


def map_totals(ctx, name, data):
    """Each state's sectors (ddrescuelog's list of them, in 2,048-byte blocks) and areas (its
    totals), as {report name: (sectors, areas)}."""
    summary = ddrescuelog(ctx, name, data, "-t")
    totals = {}
    for status, key, label in MAP_STATES:
        sectors = len(ddrescuelog(ctx, name, data, "-b2048", "-l" + status).split())
        areas = [int(l.split()[l.split().index("in") + 1]) for l in summary.splitlines()
                 if l.split()[:1] == [label]]
        totals[key] = (sectors, areas[0] if areas else None)
    return totals


def report_totals(read):
    return {key: (read["areas"][key]["sectors"], read["areas"][key]["areas"])
            for _, key, _ in MAP_STATES}


def check_map(ctx, result, name, read, failures):
    """The map the VM wrote, as ddrescuelog reads it: its totals are the report's, and its
    list of bad sectors the report's bad areas. Returns that list."""
    data = result.files.get(name)
    if data is None:
        failures.append("no map %s" % name)
        return []
    totals = map_totals(ctx, name, data)
    if totals != report_totals(read):
        failures.append("%s: ddrescuelog's totals %s, the report's %s" % (
            name, totals, report_totals(read)))
    listed = [int(x) for x in ddrescuelog(ctx, name, data, "-b2048", "-l-").split()]
    reported = [a["first"] + i for a in read["badAreas"] for i in range(a["sectors"])]
    if listed != reported:
        failures.append("%s: ddrescuelog's bad sectors %s, the report's %s" % (
            name, listed, reported))
    return listed


def report_json(result, name, failures):
    if name not in result.files:
        failures.append("no report %s" % name)
        return None
    return json.loads(result.files[name])


def trace_reads(data):
    """The drive's own record of its reads (--trace-cd): (sector, count, result)."""
    rows = [r.split(",") for r in (data or b"").decode().splitlines()[1:]]
    return [(int(r[2]), int(r[3]), int(r[4])) for r in rows if r[1] == "read"]


def requests_of(read):
    return [(r["sector"], r["sectors"], r["result"]) for r in read["requests"] or []]


def exits(result, name):
    return [int(l.split()[1]) for l in section(result, name) if l.startswith("@@exit ")]


READ = "trevik --batch read --cd /dev/sr0"
# The speed runs: dd and the read test in turn, SPEED_RUNS times each, and dd reading nothing
# (its start, the device's opening and its end, which the read test's own span leaves out);
# the best of each counts. They run twice: on the drive as QEMU serves the file, and on the
# same disc served with a drive's time per request, DRIVE_REQUEST_SECONDS (a CD drive reads
# 64 KB in 8 ms at the outer edge at 52x, in some 20 ms at the inner).
SPEED_RUNS = 3
SPEED_LIMIT = 1.1
DRIVE_REQUEST_SECONDS = 0.01


def speed_script(name):
    runs = ['echo "@@section %s"\n' % name]
    for i in range(SPEED_RUNS):
        runs.append("trevik-drive-check --time dd if=/dev/sr0 of=/dev/null bs=64k count=0 "
                    "iflag=direct 2>/dev/null | sed 's/^/dd-empty /'\n")
        runs.append("trevik-drive-check --time dd if=/dev/sr0 of=/dev/null bs=64k iflag=direct "
                    "2>/dev/null | sed 's/^/dd /'\n")
        runs.append("%s --map %s%d.map --trace-cd %s%d.csv --quiet\necho \"@@exit $?\"\n"
                    "put_file %s%d.csv\n" % (READ, name, i, name, i, name, i))
    return "".join(runs)


def read_span_ns(trace):
    """The read test's time of reading, from its drive's trace: from the start of its first
    read to the end of its last (the program's start, the drive's opening and the report are
    not reading)."""
    rows = [r.split(",") for r in (trace or b"").decode().splitlines()[1:]]
    rows = [r for r in rows if r[1] == "read"]
    if not rows:
        return None
    return (float(rows[-1][0]) + float(rows[-1][5]) - float(rows[0][0])) * 1e6


def check_speed(bus, result, name, failures, limit=None):
    """Reading every sector through the read test against dd with direct I/O and the same
    64 KB requests, side by side in the VM: the best of each, dd's reading being its run less
    its best run that reads nothing; at most limit times dd's when there is a limit."""
    runs = {"dd": [], "dd-empty": []}
    for line in section(result, name):
        words = line.split()
        if len(words) == 4 and words[0] in runs and words[1] == "time":
            runs[words[0]].append((int(words[2]), int(words[3])))
    spans = [read_span_ns(result.files.get("%s%d.csv" % (name, i))) for i in range(SPEED_RUNS)]
    codes = exits(result, name)
    if any(len(r) != SPEED_RUNS or any(code != 0 for _, code in r) for r in runs.values()) \
            or None in spans or any(code not in (0, 80) for code in codes):
        failures.append("speed runs %s, the read test's %s ending %s" % (runs, spans, codes))
        return
    dd = min(ns for ns, _ in runs["dd"]) - min(ns for ns, _ in runs["dd-empty"])
    ratio = min(spans) / dd
    print("     %s, %s: every sector read in %.1f ms, by dd iflag=direct bs=64k in %.1f ms "
          "(%.1f ms less %.1f ms reading nothing): %.3fx, the best of %d each" % (
              bus, name, min(spans) / 1e6, dd / 1e6, min(ns for ns, _ in runs["dd"]) / 1e6,
              min(ns for ns, _ in runs["dd-empty"]) / 1e6, ratio, SPEED_RUNS), flush=True)
    if limit is not None and ratio > limit:
        failures.append("%s: the read test took %.3fx dd's time: %s ms against dd's %s" % (
            name, ratio, ["%.1f" % (s / 1e6) for s in spans],
            ["%.1f" % (ns / 1e6) for ns, _ in runs["dd"]]))


def disc_identifier(iso):
    """A disc's identifier as the documentation of --each-disc gives it, from the ISO's bytes:
    FNV-1a (64 bits) over the CRC-32 of sector 16, the declared and the real sectors, then the
    descriptor's text fields, each trimmed and ended by a zero byte; its low 48 bits in hex."""
    with open(iso, "rb") as f:
        f.seek(16 * vmlib.SECTOR)
        pvd = f.read(vmlib.SECTOR)
    h = 0xCBF29CE484222325

    def mix(data):
        nonlocal h
        for b in data:
            h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF

    mix(zlib.crc32(pvd).to_bytes(4, "little"))
    mix(pvd[80:84])
    mix(((os.path.getsize(iso) // vmlib.SECTOR) & 0xFFFFFFFF).to_bytes(4, "little"))
    for at, length in ((8, 32), (40, 32), (190, 128), (318, 128), (446, 128), (574, 128),
                       (813, 16)):
        mix(pvd[at:at + length].rstrip(b" \0") + b"\0")
    return "%012x" % (h & 0xFFFFFFFFFFFF)


def each_disc_case(bus):
    """One disc after another on a real kernel: trevik ejects the first disc through the
    drive (QEMU shows the tray open), the second is put in through QMP, trevik sees the media
    change and reads it, and stops after two discs."""
    first = ("tray-first", 1_500_000, 31)
    second = ("tray-second", 2_500_000, 32)
    seen = {}

    def on_mark(vm, name, ctx):
        if name != "loop":
            return

        def watch():
            deadline = time.monotonic() + 90
            while time.monotonic() < deadline:
                trays = [b.get("tray_open") for b in vm.qmp.command("query-block")
                         if "tray_open" in b]
                if any(trays):
                    seen["open"] = True
                    vm.insert(ctx.disc(*second))
                    seen["inserted"] = True
                    return
                time.sleep(0.2)

        threading.Thread(target=watch, daemon=True).start()

    def check(ctx, result):
        failures = []
        if not seen.get("open"):
            failures.append("QEMU never showed the tray open")
        if not seen.get("inserted"):
            failures.append("the second disc was not put in")
        # A VM's own hiccups may show as slow requests (80), as in the read case; nothing worse.
        if lines_with(result, "@@exit") not in (["@@exit 0"], ["@@exit 80"]):
            failures.append("exit %s: %s" % (lines_with(result, "@@exit"),
                                             result.files.get("err.txt", b"")[-600:]))
        out = result.files.get("out.txt", b"").decode("utf-8", "replace").splitlines()
        for n, disc in ((1, first), (2, second)):
            iso = ctx.disc(*disc)
            ident = disc_identifier(iso)
            want = 'disc %d: %s "TREVIK_%s", %d sectors: exit status ' % (
                n, ident, disc[0].upper(), ctx.sectors(iso))
            pattern = re.escape(want) + r"(0|80), report reports/%s-\d{8}T\d{6}Z\.json" % ident
            if not any(re.fullmatch(pattern, l) for l in out):
                failures.append("no summary line %r... in %s" % (want, out))
            reports = [name for name in result.files if name.startswith(ident + "-")]
            if len(reports) != 1:
                failures.append("disc %d: reports %s" % (n, sorted(result.files)))
                continue
            read = json.loads(result.files[reports[0]]).get("read", {})
            if read.get("sectors") != ctx.sectors(iso) or read.get("badAreas") != [] or \
                    read.get("ended") != "finished":
                failures.append("disc %d: read %s" % (n, {k: read.get(k) for k in (
                    "sectors", "badAreas", "ended")}))
        if out[-1:] != ["discs tested: 2, 2 discs done"]:
            failures.append("last line %s" % out[-1:])
        return failures

    script = """
mkdir reports
echo "@@mark loop"
trevik --cd /dev/sr0 --batch read --quiet --each-disc --report-dir reports --discs 2 \\
    --wait-disc 90 >out.txt 2>err.txt
echo "@@exit $?"
put_file out.txt
put_file err.txt
for f in reports/*.json; do put_file "$f"; done
"""
    case = Case("each-disc-" + bus, bus, lambda ctx: script, check, disc=first)
    case.on_mark = on_mark
    return case


def read_case(bus):
    """The read test of a whole disc through /dev/sr0: its image is the ISO's bytes (cmp in
    the VM), every sector is read and its map says so as ddrescuelog reads it, the drive's
    trace holds the report's requests and nothing else; and reading every sector takes at
    most 1.1 times as long as dd with direct I/O and the same 64 KB requests, side by side."""
    disc = ("disc", 3_000_000, 13)

    def check(ctx, result):
        failures = []
        iso = ctx.disc(*disc)
        n = ctx.sectors(iso)
        # Slow zones are timing: a request of the emulated drive that the host held up is one.
        if exits(result, "copy") not in ([0], [80]):
            failures.append("the read ended with %s" % exits(result, "copy"))
        if "@@same" not in section(result, "copy"):
            failures.append("the image differs from the ISO: %s" % [
                l for l in section(result, "copy") if "differ" in l or "EOF" in l])
        read = (report_json(result, "r.json", failures) or {}).get("read")
        if read is None:
            return failures
        if (read["sectors"], read["coverage"]["finished"]) != (n, n) or read["badAreas"]:
            failures.append("%s of %s sectors read, bad %s; the ISO has %d" % (
                read["coverage"]["finished"], read["sectors"], read["badAreas"], n))
        if read["requestSectors"] != 32:
            failures.append("requests of %d sectors" % read["requestSectors"])
        check_map(ctx, result, "m.map", read, failures)
        if trace_reads(result.files.get("t.csv")) != requests_of(read):
            failures.append("the drive's reads are not the report's requests:\n%s\n%s" % (
                trace_reads(result.files.get("t.csv"))[:8], requests_of(read)[:8]))
        # On the drive as QEMU serves the file, the kernel's pass-through of a request alone
        # takes longer than dd's whole read of it under software emulation: measured, not
        # judged. On the drive with a drive's time per request, the limit holds.
        check_speed(bus, result, "file", failures)
        check_speed(bus, result, "drive", failures, SPEED_LIMIT)
        return failures

    def script(ctx):
        return """
echo "@@section copy"
%s --image copy.iso --map m.map --report r.json --trace-cd t.csv >out.txt 2>err.txt
echo "@@exit $?"
cmp copy.iso disc.iso && echo "@@same"
put_file r.json
put_file m.map
put_file t.csv
put_file err.txt
%strevik-drive-check /dev/sr0 mark eject wait-empty 20 mark insert-slow wait-disc 30
%secho "@@section end"
""" % (READ, speed_script("file"), speed_script("drive"))

    def on_mark(vm, name, ctx):
        if name == "eject":
            vm.eject()
        elif name == "insert-slow":
            iso = ctx.disc(*disc)
            vm.insert_slow(iso, [(0, ctx.sectors(iso), DRIVE_REQUEST_SECONDS)])

    case = Case("read-" + bus, bus, script, check, disc=disc, on_mark=on_mark)
    case.timed = True
    case.files_of = lambda ctx: {"disc.iso": open(ctx.disc(*disc), "rb").read()}
    return case


# The faulty disc of the read test: every request through the slow-sector NBD server takes a
# drive's time, DRIVE_REQUEST_SECONDS (so that the host's own hiccups are no slow zone), the
# requests over READ_SLOW far longer; read errors at the first sector, in the middle and at
# the last (blkdebug in front of the server). The back end's work beside its ioctl calls is
# measured OVERHEAD_RUNS times, the best counting.
BACK_END_LIMIT = 0.01
OVERHEAD_RUNS = 3
# The slow area reads at 1/100 of the rate around it.
SLOW_ZONE_FRACTION = 0.1
READ_SLOW = (768, 831, 1.0)
# The longest hiccup of a loaded host taken for noise: four requests of 32 sectors.
HICCUP_SECTORS = 128


def read_errors(n):
    return [(0, ENODATA), (300, ENODATA), (301, ENODATA), (1200, EIO), (n - 1, ENODATA)]


def read_faults_case(bus):
    """The read test of a disc with read errors and a slow area: the bad sectors are exactly
    the injected ones, in the report and in ddrescuelog's list of the map; the slow area is
    the one slow zone; a read stopped by SIGTERM and started again from its map reads every
    sector once in all; and the back end's work beside its ioctl calls is measured."""
    disc = ("disc", 3_000_000, 13)

    def check(ctx, result):
        failures = []
        n = ctx.sectors(ctx.disc(*disc))
        bad = sorted(lba for lba, _ in read_errors(n))
        if exits(result, "faults") != [81]:
            failures.append("the read ended with %s, not 81" % exits(result, "faults"))
        read = (report_json(result, "f.json", failures) or {}).get("read")
        if read is not None:
            listed = check_map(ctx, result, "f.map", read, failures)
            if listed != bad:
                failures.append("bad sectors %s, injected %s" % (listed, bad))
            if read["coverage"]["finished"] != n - len(bad):
                failures.append("%d sectors read of %d" % (read["coverage"]["finished"], n))
            # The slow area is the one zone far below the rate around it; a few requests that
            # the loaded host held up (two in a row were seen in CI) may be a zone of their
            # own, a third or half the rate around them, never far below it.
            # Hiccups next to the slow area join its zone (the requests right after a stalled
            # one are often slow too on the virtio bus): the zone may reach three requests
            # beyond it on either side.
            slow = [(z["first"], z["sectors"]) for z in read["slowZones"]
                    if z["kbs"] < z["expectedKbs"] * SLOW_ZONE_FRACTION]
            hiccups = [z for z in read["slowZones"] if (z["first"], z["sectors"]) not in slow]
            first, last = READ_SLOW[0], READ_SLOW[1]
            if len(slow) != 1 or not (first - 96 <= slow[0][0] <= first) or \
                    not (last < slow[0][0] + slow[0][1] <= last + 1 + 96) or \
                    any(z["sectors"] > HICCUP_SECTORS for z in hiccups):
                failures.append("slow zones %s, slow sectors %d-%d" % (
                    read["slowZones"], READ_SLOW[0], READ_SLOW[1]))
        failures += check_stopped(ctx, result, n, bad)
        # The back end's own work in the read test's requests (every one takes a drive's
        # milliseconds here) beside the time of its ioctl calls.
        overhead = [[int(x) for x in l.split()[1:]] for l in section(result, "overhead")
                    if l.startswith("overhead ")]
        if len(overhead) != OVERHEAD_RUNS or not all(ioctl for _, ioctl in overhead) or \
                min((t - ioctl) / ioctl for t, ioctl in overhead) > BACK_END_LIMIT:
            failures.append("the back end's work beyond its ioctl calls %s (limit %.0f%%)" % (
                overhead, BACK_END_LIMIT * 100))
        return failures

    def script(ctx):
        return """
echo "@@section faults"
%s --map f.map --report f.json >out.txt 2>err.txt
echo "@@exit $?"
put_file f.json
put_file f.map
echo "@@section stopped"
%s --map i.map --report i1.json --trace-cd i1.csv --quiet &
program=$!
tries=0
# The trace is written beside its name until the run ends: three reads in it, and the read is
# under way.
while [ "$(cat .i1.csv.* 2>/dev/null | wc -l)" -lt 4 ] && [ "$tries" -lt 600 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
kill -TERM $program
wait $program
echo "@@exit $?"
cp i.map i1.map
%s --map i.map --report i2.json --trace-cd i2.csv --quiet
echo "@@exit $?"
for f in i1.json i1.csv i1.map i2.json i2.csv i.map; do put_file $f; done
echo "@@section overhead"
for run in %s; do trevik-drive-check /dev/sr0 read-test; done
echo "@@section end"
""" % (READ, READ, READ, " ".join(str(i) for i in range(OVERHEAD_RUNS)))

    # Some 30 s, the longest of the stage with the SMART test: started among the first.
    case = Case("read-faults-" + bus, bus, script, check, disc=disc, timeout=200)
    case.timed = True
    case.errors = lambda ctx: read_errors(ctx.sectors(ctx.disc(*disc)))
    case.slow = lambda ctx: [(0, ctx.sectors(ctx.disc(*disc)), DRIVE_REQUEST_SECONDS), READ_SLOW]
    return case


def check_stopped(ctx, result, n, bad):
    """The read stopped by SIGTERM and the read that went on from its map: the first ended by
    the signal (143) with its map written whole, the second read what the first left; the
    drive's traces hold the reports' requests and nothing else, the copying passes of both
    together cover every sector once, and no sector is read again once it has been read."""
    failures = []
    codes = exits(result, "stopped")
    if codes != [143, 81]:
        failures.append("the stopped read and the one after it ended with %s" % codes)
    first = (report_json(result, "i1.json", failures) or {}).get("read")
    second = (report_json(result, "i2.json", failures) or {}).get("read")
    if first is None or second is None:
        return failures
    if first["ended"] != "signal" or not 0 < first["coverage"]["finished"] < n:
        failures.append("the first read ended %s with %d of %d sectors" % (
            first["ended"], first["coverage"]["finished"], n))
    check_map(ctx, result, "i1.map", first, failures)
    if not second["resumed"] or check_map(ctx, result, "i.map", second, failures) != bad:
        failures.append("the read from the map did not find the bad sectors %s" % bad)
    requests = []
    for read, trace in ((first, "i1.csv"), (second, "i2.csv")):
        if trace_reads(result.files.get(trace)) != requests_of(read):
            failures.append("%s: the drive's reads are not the report's requests" % trace)
        requests += read["requests"] or []
    copied = [0] * n
    read_ok = [0] * n
    for r in requests:
        for lba in range(r["sector"], r["sector"] + r["sectors"]):
            if r["phase"] in ("copy", "copySkipped"):
                copied[lba] += 1
            if r["result"] == 0:
                read_ok[lba] += 1
    if copied != [1] * n:
        failures.append("sectors copied other than once: %s" % [
            (lba, c) for lba, c in enumerate(copied) if c != 1][:8])
    if read_ok != [0 if lba in bad else 1 for lba in range(n)]:
        failures.append("sectors read other than once: %s" % [
            (lba, c) for lba, c in enumerate(read_ok) if c != (lba not in bad)][:8])
    return failures


def make_cases():
    cases = []
    for bus in vmlib.BUSES:
        cases += [identify_case(bus), errors_case(bus), slow_case(bus), eject_case(bus),
                  no_disc_case(bus), quirk_case(bus)]
    cases.append(big_panel_case("virtio"))
    cases.append(smart_case("virtio"))
    cases.append(hwtest_case("ahci"))
    cases.append(dvd_case("ahci"))
    cases.append(dvd_smart_case("ahci"))
    # virtio-scsi waits for a held sector as long as it takes; AHCI resets the link.
    cases.append(timeout_case("ahci"))
    for bus in vmlib.BUSES:
        cases += [read_case(bus), read_faults_case(bus)]
    cases += [each_disc_case(bus) for bus in vmlib.BUSES]
    cases += [list_drives_case(bus) for bus in vmlib.BUSES]
    return cases


# --- running ---------------------------------------------------------------------------------

def run_case(ctx, case, accel):
    work = os.path.join(ctx.work, case.name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if getattr(case, "make_disc", None):
        medium = case.make_disc(ctx)
    else:
        medium = ctx.disc(*case.disc) if case.disc else None
    initrd = os.path.join(work, "initrd.gz")
    files = case.files_of(ctx) if getattr(case, "files_of", None) else case.files
    vmlib.case_initramfs(ctx.base, initrd, case.script(ctx), files)
    on_mark = (lambda vm, name: case.on_mark(vm, name, ctx)) if case.on_mark else None
    # A case's faults may depend on its disc's size.
    errors = case.errors(ctx) if callable(case.errors) else case.errors
    slow = case.slow(ctx) if callable(case.slow) else case.slow
    vm = vmlib.Vm(work, ctx.kernel, initrd, case.bus, medium=medium, errors=errors,
                  slow=slow, on_mark=on_mark, accel=accel, timeout=case.timeout)
    result = vm.run()
    failures = list(result.errors)
    if not result.errors:
        try:
            failures += case.check(ctx, result)
        except Exception as e:  # a check that breaks is a failure with its reason
            failures.append("the check broke: %r" % e)
    return case, result, failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--kernel-root", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", default="")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)) or 2)
    args = parser.parse_args()
    ctx = Context(args)
    os.makedirs(ctx.work, exist_ok=True)
    started = time.monotonic()
    vmlib.build_base_initramfs(ctx.base, ctx.kernel_root, [ctx.trevik, ctx.check],
                               {"trevik30.vfx": os.path.join(ctx.build, "trevik30.vfx")},
                               os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                            "init.sh"))
    accel = os.environ.get("TREVIK_VM_ACCEL") or (
        "kvm" if vmlib.kvm_works(ctx.work, ctx.kernel, ctx.base) else "tcg")
    # --only takes names or parts of names, separated by commas. The longest cases start
    # first, so that a machine with few cores runs the short ones beside them.
    cases = sorted((c for c in make_cases() if any(o in c.name for o in args.only.split(","))),
                   key=lambda c: -c.timeout)
    if not cases:
        print("no VM case matches '%s'" % args.only)
        return 1
    print("VM tests: %d cases, %d at a time, accel=%s" % (len(cases), args.jobs, accel),
          flush=True)
    passed = failed = 0
    again = []

    def report(case, result, failures, second=False):
        nonlocal passed, failed
        boot = "%.1f" % result.boot_seconds if result.boot_seconds else "-"
        label = " (run again alone)" if second else ""
        if failures and case.timed and not second:
            print("FAIL %-16s %5.1f s (boot %s s): timed, run again alone after the others "
                  "(this run's files: %s.first)" % (case.name, result.seconds, boot, case.name))
            again.append(case)
        elif failures:
            failed += 1
            print("FAIL %-16s %5.1f s (boot %s s)%s" % (case.name, result.seconds, boot, label))
        else:
            passed += 1
            print("ok   %-16s %5.1f s (boot %s s)%s" % (case.name, result.seconds, boot, label))
        for f in failures:
            print("     " + f.replace("\n", "\n     "))
        if failures:
            print("     console: %s" % os.path.join(ctx.work, case.name, "console.log"))

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_case, ctx, c, accel) for c in cases]
        for future in concurrent.futures.as_completed(futures):
            case, result, failures = future.result()
            report(case, result, failures)
            # The back end's own work per read against the time of its ioctl calls (and the
            # read test's whole run against them).
            for line in lines_with(result, "run-overhead "):
                in_run, in_ioctl = (int(x) for x in line.split()[1:])
                if in_ioctl:
                    print("     the read test's run beyond the ioctl: %.2f%% of %.0f ms" % (
                        100.0 * (in_run - in_ioctl) / in_ioctl, in_ioctl / 1e6))
            for line in lines_with(result, "overhead "):
                in_read, in_ioctl = (int(x) for x in line.split()[1:])
                if in_ioctl:
                    print("     back end's work beyond the ioctl: %.2f%% of %.0f ms" % (
                        100.0 * (in_read - in_ioctl) / in_ioctl, in_ioctl / 1e6))
            sys.stdout.flush()
    # The timed cases that failed beside the others, each on its own now.
    for case in again:
        # The first run's files stay beside the second's.
        first = os.path.join(ctx.work, case.name + ".first")
        shutil.rmtree(first, ignore_errors=True)
        os.rename(os.path.join(ctx.work, case.name), first)
        case, result, failures = run_case(ctx, case, accel)
        report(case, result, failures, second=True)
        sys.stdout.flush()
    print("VM tests took %.1f s" % (time.monotonic() - started))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
