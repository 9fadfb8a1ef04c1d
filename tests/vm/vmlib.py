"""Test VMs: Debian's kernel in QEMU with an emulated CD-ROM drive, booted from a small
initramfs that holds the project's binaries, and the tools around them: the initramfs writer,
a read-only NBD server that slows chosen sectors, QMP for pulling and inserting discs, and the
serial-console protocol over which the guest reports ("@@" lines, files in base64)."""

import base64
import gzip
import json
import os
import shutil
import socket
import stat
import struct
import subprocess
import threading
import time

SECTOR = 2048
# The unit serial number the emulated SCSI drive reports.
DRIVE_SERIAL = "TREVIK-SN-0042"

# Kernel modules, in the order insmod needs them (no depmod inside the VM).
MODULES = [
    "scsi/scsi_common", "scsi/scsi_mod", "cdrom/cdrom", "scsi/sr_mod", "scsi/sg",
    "virtio/virtio_ring", "virtio/virtio", "virtio/virtio_pci_modern_dev",
    "virtio/virtio_pci_legacy_dev", "virtio/virtio_pci", "scsi/virtio_scsi",
    "ata/libata", "ata/libahci", "ata/ahci",
]

BUSES = ("virtio", "ahci")


# --- initramfs ---------------------------------------------------------------------------------

class Cpio:
    """An archive in the kernel's "newc" initramfs format."""

    def __init__(self):
        self.parts = []
        self.inode = 1
        self.seen = set()

    def _entry(self, name, mode, data=b"", target=None):
        if name in self.seen:
            return
        self.seen.add(name)
        body = target.encode() if target is not None else data
        header = "070701" + "".join("%08X" % v for v in (
            self.inode, mode, 0, 0, 1, 0, len(body), 0, 0, 0, 0, len(name) + 1, 0))
        self.inode += 1
        self.parts.append(header.encode() + name.encode() + b"\0")
        self._pad()
        self.parts.append(body)
        self._pad()

    def _pad(self):
        size = sum(len(p) for p in self.parts)
        self.parts.append(b"\0" * ((4 - size % 4) % 4))

    def directory(self, name):
        parts = name.strip("/").split("/")
        for i in range(1, len(parts) + 1):
            self._entry("/".join(parts[:i]), stat.S_IFDIR | 0o755)

    def file(self, name, data, mode=0o644):
        name = name.strip("/")
        if "/" in name:
            self.directory(os.path.dirname(name))
        self._entry(name, stat.S_IFREG | mode, data)

    def symlink(self, name, target):
        name = name.strip("/")
        if "/" in name:
            self.directory(os.path.dirname(name))
        self._entry(name, stat.S_IFLNK | 0o777, target=target)

    def host_file(self, name, path, mode=None):
        with open(path, "rb") as f:
            data = f.read()
        self.file(name, data, mode if mode is not None else (os.stat(path).st_mode & 0o777))

    def bytes(self):
        self._entry("TRAILER!!!", 0)
        return b"".join(self.parts)


def shared_libraries(binary):
    """The shared libraries a binary loads, as ldd finds them on this machine."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    libs = []
    for line in out.splitlines():
        parts = line.split()
        if "=>" in parts and parts[parts.index("=>") + 1].startswith("/"):
            libs.append(parts[parts.index("=>") + 1])
        elif parts and parts[0].startswith("/"):
            libs.append(parts[0])
    return libs


def build_base_initramfs(out_path, kernel_root, binaries, extra_files, init_script):
    """The initramfs every VM boots: busybox, the binaries with their libraries, the modules
    and /init. binaries go to /bin; extra_files (name -> host path) to /bin as well."""
    archive = Cpio()
    for d in ("bin", "dev", "proc", "sys", "tmp", "case", "modules", "lib64", "etc"):
        archive.directory(d)
    busybox = shutil.which("busybox")
    archive.host_file("bin/busybox", busybox, 0o755)
    applets = subprocess.run([busybox, "--list"], capture_output=True, text=True,
                             check=True).stdout.split()
    for applet in applets:
        if applet != "busybox":
            archive.symlink("bin/" + applet, "busybox")
    for binary in binaries:
        archive.host_file("bin/" + os.path.basename(binary), binary, 0o755)
        for lib in shared_libraries(binary):
            real = os.path.realpath(lib)
            archive.host_file(lib, real, 0o755)
    for name, path in extra_files.items():
        archive.host_file("bin/" + name, path)
    versions = os.listdir(os.path.join(kernel_root, "lib/modules"))
    drivers = os.path.join(kernel_root, "lib/modules", versions[0], "kernel/drivers")
    for module in MODULES:
        archive.host_file("modules/" + os.path.basename(module) + ".ko",
                          os.path.join(drivers, module + ".ko"))
    archive.file("modules/order", "".join(os.path.basename(m) + "\n" for m in MODULES).encode())
    archive.host_file("init", init_script, 0o755)
    # Users for the permission case: root, one outside the drive's group and one in it.
    archive.file("etc/passwd", b"root:x:0:0::/tmp:/bin/sh\nuser:x:1000:1000::/tmp:/bin/sh\n"
                 b"member:x:1001:1001::/tmp:/bin/sh\n")
    archive.file("etc/group", b"root:x:0:\ncdrom:x:24:member\nuser:x:1000:\nmember:x:1001:\n")
    with open(out_path, "wb") as f:
        f.write(gzip.compress(archive.bytes(), 1))


def case_initramfs(base_path, out_path, script, files):
    """The base initramfs with a case appended: /case/case.sh and its files (name -> bytes).
    The kernel unpacks concatenated archives one after the other."""
    archive = Cpio()
    archive.directory("case")
    archive.file("case/case.sh", script.encode(), 0o755)
    for name, data in files.items():
        archive.file("case/" + name, data)
    with open(base_path, "rb") as f:
        base = f.read()
    with open(out_path, "wb") as f:
        f.write(base + gzip.compress(archive.bytes(), 1))


# --- slow sectors: a read-only NBD server ------------------------------------------------------

NBD_MAGIC = b"NBDMAGIC"
NBD_OPTS_MAGIC = b"IHAVEOPT"
NBD_REP_MAGIC = 0x3E889045565A9
NBD_REQUEST_MAGIC = 0x25609513
NBD_SIMPLE_REPLY_MAGIC = 0x67446698
NBD_OPT_EXPORT_NAME, NBD_OPT_ABORT, NBD_OPT_INFO, NBD_OPT_GO = 1, 2, 6, 7
NBD_REP_ACK, NBD_REP_INFO, NBD_REP_ERR_UNSUP = 1, 3, 0x80000001
NBD_FLAG_HAS_FLAGS, NBD_FLAG_READ_ONLY = 1, 2
NBD_CMD_READ, NBD_CMD_DISC = 0, 2
EIO, EPERM = 5, 1


class SlowNbdServer:
    """Serves an image read-only on a unix socket; a read that touches a sector of a slow range
    (first, last, seconds) waits that long before it is answered."""

    def __init__(self, image, socket_path, slow):
        self.image = image
        self.socket_path = socket_path
        self.slow = slow
        self.size = os.path.getsize(image)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(socket_path)
        self.listener.listen(4)
        self.closed = False
        threading.Thread(target=self._serve, daemon=True).start()

    def close(self):
        self.closed = True
        self.listener.close()

    def _serve(self):
        while not self.closed:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._session, args=(conn,), daemon=True).start()

    @staticmethod
    def _recv(conn, n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def _option_reply(self, conn, option, kind, data=b""):
        conn.sendall(struct.pack(">QIII", NBD_REP_MAGIC, option, kind, len(data)) + data)

    def _session(self, conn):
        flags = NBD_FLAG_HAS_FLAGS | NBD_FLAG_READ_ONLY
        try:
            conn.sendall(NBD_MAGIC + NBD_OPTS_MAGIC + struct.pack(">H", 3))  # fixed, no zeroes
            client_flags = struct.unpack(">I", self._recv(conn, 4))[0]
            while True:
                magic, option, length = struct.unpack(">8sII", self._recv(conn, 16))
                data = self._recv(conn, length)
                if magic != NBD_OPTS_MAGIC or option == NBD_OPT_ABORT:
                    return
                if option == NBD_OPT_EXPORT_NAME:
                    tail = b"" if client_flags & 2 else b"\0" * 124
                    conn.sendall(struct.pack(">QH", self.size, flags) + tail)
                    break
                if option in (NBD_OPT_GO, NBD_OPT_INFO):
                    self._option_reply(conn, option, NBD_REP_INFO,
                                       struct.pack(">HQH", 0, self.size, flags))
                    self._option_reply(conn, option, NBD_REP_ACK)
                    if option == NBD_OPT_GO:
                        break
                    continue
                self._option_reply(conn, option, NBD_REP_ERR_UNSUP)
            with open(self.image, "rb") as image:
                while True:
                    magic, _, kind, handle, offset, length = struct.unpack(
                        ">IHHQQI", self._recv(conn, 28))
                    if magic != NBD_REQUEST_MAGIC or kind == NBD_CMD_DISC:
                        return
                    if kind != NBD_CMD_READ:
                        conn.sendall(struct.pack(">IIQ", NBD_SIMPLE_REPLY_MAGIC, EPERM, handle))
                        continue
                    first, last = offset // SECTOR, (offset + length - 1) // SECTOR
                    delay = max([s for a, b, s in self.slow if a <= last and first <= b] or [0])
                    if delay:
                        time.sleep(delay)
                    image.seek(offset)
                    data = image.read(length)
                    data += b"\0" * (length - len(data))
                    conn.sendall(struct.pack(">IIQ", NBD_SIMPLE_REPLY_MAGIC, 0, handle) + data)
        except (EOFError, OSError):
            pass
        finally:
            conn.close()


# --- QMP ---------------------------------------------------------------------------------------

class Qmp:
    def __init__(self, path, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.file = self.sock.makefile("rw")
        self._read()  # greeting
        self.command("qmp_capabilities")

    def _read(self):
        while True:
            message = json.loads(self.file.readline())
            if "event" not in message:
                return message

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.file.flush()
        reply = self._read()
        if "error" in reply:
            raise RuntimeError("QMP %s: %s" % (name, reply["error"]))
        return reply.get("return")

    def close(self):
        self.sock.close()


# --- one VM ------------------------------------------------------------------------------------

def blkdebug_config(path, errors):
    """A blkdebug rule file: each (first sector, errno) fails every read of that CD sector.
    The rule's sector counts 512-byte units, four to a CD sector."""
    rules = []
    for lba, errno_value in errors:
        for quarter in range(4):
            rules.append('[inject-error]\nevent = "read_aio"\nerrno = "%d"\nsector = "%d"\n'
                         'once = "off"\nimmediately = "off"\n' % (errno_value, lba * 4 + quarter))
    with open(path, "w") as f:
        f.write("\n".join(rules))


def kvm_works(work, kernel, base_initrd, seconds=10):
    """KVM only when a VM really boots with it: /dev/kvm may be there on a machine where a
    guest under it never gets going."""
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return False
    probe_dir = os.path.join(work, "kvm-probe")
    os.makedirs(probe_dir, exist_ok=True)
    initrd = os.path.join(probe_dir, "initrd.gz")
    case_initramfs(base_initrd, initrd, "true\n", {})
    result = Vm(probe_dir, kernel, initrd, "virtio", accel="kvm", timeout=seconds).run()
    return result.exit_code == 0


class VmResult:
    def __init__(self):
        self.lines = []      # guest lines that are not files
        self.files = {}      # name -> bytes
        self.marks = []
        self.exit_code = None
        self.seconds = 0.0
        self.boot_seconds = None
        self.errors = []

    def text(self):
        return "\n".join(self.lines)


class Vm:
    """One QEMU run of a case. medium: an image path, or None for an empty drive; errors: CD
    sectors whose reads fail, as (lba, errno); slow: (first, last, seconds) ranges served
    through the NBD server; on_mark(vm, name) is called when the guest writes "@@mark NAME"."""

    def __init__(self, work, kernel, initrd, bus, medium=None, errors=(), slow=(), on_mark=None,
                 accel="tcg", timeout=120):
        self.work = work
        self.kernel = kernel
        self.initrd = initrd
        self.bus = bus
        self.medium = medium
        self.errors = list(errors)
        self.slow = list(slow)
        self.on_mark = on_mark
        self.accel = accel
        self.timeout = timeout
        self.qmp = None
        self.nbd = None
        self.inserted_nbd = None

    def _drive_option(self):
        base = "if=none,id=cd,media=cdrom,readonly=on"
        if self.medium is None:
            return base
        # The image, served through the slow-sector NBD server when there are slow zones.
        image = "driver=file,filename=" + self.medium
        if self.slow:
            sock = os.path.join(self.work, "nbd.sock")
            self.nbd = SlowNbdServer(self.medium, sock, self.slow)
            image = "driver=nbd,server.type=unix,server.path=" + sock
        # Read errors: blkdebug in front of either.
        if self.errors:
            config = os.path.join(self.work, "blkdebug.conf")
            blkdebug_config(config, self.errors)
            image = "driver=blkdebug,config=%s,%s" % (
                config, ",".join("image." + part for part in image.split(",")))
        return base + ",driver=raw," + ",".join("file." + part for part in image.split(","))

    def _device_options(self):
        # The SCSI drive reports a unit serial number (INQUIRY page 80h); QEMU's ATAPI drive
        # has no such page.
        if self.bus == "virtio":
            return ["-device", "virtio-scsi-pci,id=vs", "-device", "scsi-cd,bus=vs.0,drive=cd,id=cdrom,serial=" + DRIVE_SERIAL]
        return ["-device", "ahci,id=ahci", "-device", "ide-cd,bus=ahci.0,drive=cd,id=cdrom"]

    def command_line(self):
        qmp = os.path.join(self.work, "qmp.sock")
        return ["qemu-system-x86_64", "-machine", "pc,accel=" + self.accel, "-m", "256",
                "-display", "none", "-monitor", "none", "-serial", "stdio", "-no-reboot",
                "-nic", "none", "-kernel", self.kernel, "-initrd", self.initrd,
                "-append", "console=ttyS0 quiet panic=-1",
                "-qmp", "unix:%s,server=on,wait=off" % qmp,
                "-drive", self._drive_option()] + self._device_options()

    # Acting on the drive from the host, for on_mark handlers.
    def eject(self):
        self.qmp.command("eject", id="cdrom", force=True)

    def insert(self, image):
        self.qmp.command("blockdev-change-medium", id="cdrom", filename=image, format="raw",
                         **{"read-only-mode": "read-only"})

    def insert_slow(self, image, slow):
        """Puts in a disc served by the slow-sector NBD server (slow as for the Vm's own)."""
        sock = os.path.join(self.work, "nbd-inserted.sock")
        self.inserted_nbd = SlowNbdServer(image, sock, slow)
        self.qmp.command("blockdev-change-medium", id="cdrom", filename="nbd+unix:///?socket=" +
                         sock, format="raw", **{"read-only-mode": "read-only"})

    def run(self):
        result = VmResult()
        started = time.monotonic()
        os.makedirs(self.work, exist_ok=True)
        log = open(os.path.join(self.work, "console.log"), "w")
        process = subprocess.Popen(self.command_line(), stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        timer = threading.Timer(self.timeout, process.kill)
        timer.start()
        try:
            self.qmp = Qmp(os.path.join(self.work, "qmp.sock"))
            current = None
            chunks = []
            for raw in process.stdout:
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                log.write(line + "\n")
                if current is not None:
                    if line == "@@endfile":
                        result.files[current] = base64.b64decode("".join(chunks))
                        current, chunks = None, []
                    else:
                        chunks.append(line.strip())
                    continue
                if line.startswith("@@file "):
                    current = line[7:].strip()
                elif line.startswith("@@ready"):
                    result.boot_seconds = time.monotonic() - started
                elif line.startswith("@@mark "):
                    name = line[7:].strip()
                    result.marks.append(name)
                    if self.on_mark:
                        try:
                            self.on_mark(self, name)
                        except Exception as e:  # reported with the case, not lost
                            result.errors.append("host action at %s failed: %s" % (name, e))
                elif line.startswith("@@end "):
                    result.exit_code = int(line.split()[1])
                elif line.startswith("@@insmod-failed") or line.startswith("@@no-sg0"):
                    result.errors.append(line)
                    result.lines.append(line)
                else:
                    result.lines.append(line)
            process.wait()
        finally:
            timer.cancel()
            if process.poll() is None:
                process.kill()
                process.wait()
            if self.qmp:
                self.qmp.close()
            for server in (self.nbd, self.inserted_nbd):
                if server:
                    server.close()
            log.close()
        result.seconds = time.monotonic() - started
        if result.exit_code is None:
            result.errors.append("the VM ended without finishing its script (timeout %d s or a "
                                 "crash; see %s)" % (self.timeout, os.path.join(self.work,
                                                                                "console.log")))
        return result


def png_pixels(data):
    """The palette indices of an 8-bit indexed PNG (the program's screenshots) as rows of
    bytes, and its palette."""
    import struct
    import zlib
    width = height = 0
    palette, idat, i = b"", b"", 8
    while i < len(data):
        (n,), kind = struct.unpack(">I", data[i:i + 4]), data[i + 4:i + 8]
        body = data[i + 8:i + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 3):
                raise ValueError("not an 8-bit indexed PNG")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        i += 12 + n
    raw, rows, prior = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            a = row[x - 1] if x else 0
            b, c = prior[x], prior[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        prior = row
    return rows, palette


def same_region(png_a, png_b, left, top, right, bottom):
    """Whether two screenshots show the same colours in the box [left, right) x [top, bottom)."""
    def colours(png):
        rows, palette = png_pixels(png)
        return [b"".join(palette[3 * v:3 * v + 3] for v in row[left:right])
                for row in rows[top:bottom]]
    return colours(png_a) == colours(png_b)
