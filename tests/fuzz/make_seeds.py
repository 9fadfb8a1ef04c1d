#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/TARGET/seed-*.

The seeds are small, well-formed inputs of every kind each reader knows, so that the fuzzers
start from the main paths; what the fuzzers add (and the regression inputs of findings) sits
beside them. The disc seeds are made with genisoimage, the VFX seed is the title picture of
a build tree (pass its path), everything else is built here.
Usage: make_seeds.py [BUILD_DIR]"""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def iso_seeds():
    """Images from sector 16 on: the descriptor set, the path table and the root."""
    with tempfile.TemporaryDirectory() as tmp:
        content = os.path.join(tmp, "content")
        os.makedirs(os.path.join(content, "DIR"))
        with open(os.path.join(content, "README.TXT"), "w") as f:
            f.write("TREVIK fuzz seed\n")
        with open(os.path.join(content, "boot.img"), "wb") as f:
            f.write(bytes(2048))
        subprocess.run(["touch", "-d", "1996-03-07 12:00", content], check=True)
        for name, options in [("plain", []), ("joliet", ["-J"]),
                              ("eltorito", ["-b", "boot.img", "-no-emul-boot"])]:
            iso = os.path.join(tmp, name + ".iso")
            subprocess.run(["genisoimage", "-quiet", "-V", "TREVIK_FUZZ", "-p", "PREPARER",
                            "-copyright", "README.TXT", *options, "-o", iso, content],
                           check=True)
            with open(iso, "rb") as f:
                f.seek(16 * 2048)
                body = f.read(8 * 2048)
            put("disc", name, b"\x00" + body)
            if name == "plain":
                for driver in range(1, 5):
                    put("disc", "plain-driver%d" % driver, bytes([driver]) + body)
                put("disc", "plain-debug", b"\x80" + body)


def pix(w, h, frames, seed=1):
    body = bytes((seed + k) & 0xFF for k in range(w * h * frames))
    return struct.pack("<HH", w, h) + body


def gfx_files_seeds():
    # pick, x, y, frame, a count for the sprite loaders, then the file
    args = struct.pack("<HHBB", 10, 20, 1, 2)
    put("gfx_files", "screen", bytes([0]) + args + pix(64, 8, 1))
    put("gfx_files", "rect", bytes([1]) + args + pix(16, 16, 1))
    put("gfx_files", "sizes", bytes([2]) + args + pix(8, 4, 3))
    put("gfx_files", "sprite", bytes([3]) + args + pix(8, 4, 3))
    put("gfx_files", "show", bytes([4]) + args + pix(32, 8, 2))
    put("gfx_files", "virtual", bytes([5]) + args + pix(20, 10, 1))
    font = bytes([8, 16]) + bytes((k * 37) & 0xFF for k in range(4096))
    put("gfx_files", "font", bytes([6]) + args + font)
    put("gfx_files", "palette", bytes([7]) + args + bytes(k % 64 for k in range(768)))
    put("gfx_files", "missing", bytes([0x83]) + args)
    # a header of 20 x 20 with less than one frame behind it: a buffer of no frames
    put("gfx_files", "no-whole-frame", bytes([3]) + args + pix(20, 20, 0) + bytes(100))


def pcx(width, height, x_min=0, y_min=0, line_bytes=0, palette=True):
    line_bytes = line_bytes or width
    head = bytearray(128)
    head[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into("<HHHH", head, 4, x_min, y_min, x_min + width - 1, y_min + height - 1)
    head[65] = 1
    struct.pack_into("<H", head, 66, line_bytes)
    out = bytearray(head)
    for y in range(height):
        line = [((x * 3 + y * 17 + 1) & 0xFF) if x < width else 0 for x in range(line_bytes)]
        x = 0
        while x < line_bytes:
            n = 1
            while x + n < line_bytes and n < 63 and line[x + n] == line[x]:
                n += 1
            if n > 1 or line[x] > 191:
                out.append(0xC0 | n)
            out.append(line[x])
            x += n
    if palette:
        out.append(12)
        for i in range(256):
            out += bytes([i, 255 - i, i // 2])
    return bytes(out)


def pcx_seeds():
    view = struct.pack("<HH", 0, 0)
    rect = struct.pack("<HHHH", 0, 0, 640, 480)
    for pick, name in enumerate(["info", "show", "load", "topix"]):
        put("pcx", name, bytes([pick]) + view + rect + pcx(16, 8))
    put("pcx", "odd-width", bytes([1]) + view + rect + pcx(15, 6, line_bytes=16))
    put("pcx", "origin", bytes([2]) + struct.pack("<HH", 3, 2) + rect + pcx(12, 5, 30, 40))
    put("pcx", "no-palette", bytes([0]) + view + rect + pcx(8, 4, palette=False))
    # a header of 30,000 x 65,535 over one run of 63 pixels
    bomb = bytearray(pcx(1, 1))
    struct.pack_into("<HH", bomb, 8, 29999, 65534)
    struct.pack_into("<H", bomb, 66, 30000)
    bomb[128:129] = bytes([0xFF, 0])
    put("pcx", "bomb-topix", bytes([3]) + view + rect + bytes(bomb))
    put("pcx", "bomb-show", bytes([1]) + view + rect + bytes(bomb))


def vfx_seeds(build_dir):
    title = os.path.join(build_dir, "trevik30.vfx")
    if os.path.exists(title):
        with open(title, "rb") as f:
            put("vfx", "title", struct.pack("<HHB", 0, 0, 1) + f.read())
    # A 4 x 2 picture of two colours: a rectangle, a run and literal pixels.
    small = struct.pack("<HHHB", 4, 2, 0, 2)
    stream = bytes([0x40 | 1, 0, 0, 2, 1, 0x01, 0xC0 | 2, 1, 0x00 | 2, 0, 1])
    small = struct.pack("<HHHB", 4, 2, len(stream), 2) + bytes([63, 0, 0, 0, 63, 0]) + stream
    put("vfx", "small", struct.pack("<HHB", 100, 50, 1) + small)
    put("vfx", "offscreen", struct.pack("<HHB", 638, 479, 0) + small)


def filter_seeds():
    put("filter", "good", b"G\x01")
    put("filter", "good-cut", b"C\x23" + bytes(100))
    put("filter", "patched", b"G\x21" + bytes(range(256)) * 4)
    put("filter", "short", b"N\x80" + bytes(range(200)))


def text_seeds():
    profiles = {
        "preset": '{"preset": "52x", "disc": {"sectors": 330000, "postGapSectors": 350, '
                  '"title": "MY_TEST_DISC", "preparer": "ME", "rootDate": "1996-02-29", '
                  '"joliet": true}}',
        "pcav": '{"spindle": {"mode": "pcav", "speed": 24, "capSpeed": 16}, '
                '"buffer": {"sizeKb": 64, "readAheadKb": 32}, "errors": {"slowDown": false}}',
        "zones": '{"preset": "24x", "errorZones": [{"first": 150000, "count": 200, '
                 '"retryMs": 2500}, {"first": 10, "count": 10, "code": 12, "retryMs": 300}], '
                 '"slowZones": [{"first": 90000, "count": 3000, "minMs": 50, "maxMs": 300, '
                 '"holdSpeed": 8, "holdMs": 5000}]}',
        "faults": '{"faults": {"noDisc": false, "fakeRead": true, "unstableHeadReads": 1, '
                  '"largeRead": "short", "fallenRead": true, "vtoc": "nonsense"}}',
        "seek": '{"preset": "demo", "seed": 7, "seek": {"trackMs": 0.4, "lensTracks": 20, '
                '"baseMs": 12, "strokeMs": 100, "exponent": 0.8, "followRevolutions": 2}, '
                '"interface": {"commandUs": 500, "burstKbPerSecond": 8000}, '
                '"disc": {"sectors": 1000, "postGapSectors": 0, "sectorBytes": 2048, '
                '"bootRecord": true, "fileId": "A.TXT;1"}}',
    }
    for name, text in profiles.items():
        put("sim_profile", name, text.encode())
    scripts = {
        "keys": "enter,enter,wait:2s,right,enter,esc",
        "all": "esc,space,tab,backspace,left,right,up,down,home,end,pgup,pgdn,f1,f12,a,Z,7",
        "mouse": "mouse:320,240,click,click:10,20,wait:500ms,shot:x.png",
    }
    for name, text in scripts.items():
        put("key_script", name, text.encode())
    lines = {
        "cd": ["--cd", "disc.iso", "--headless", "--keys", "enter,esc", "--screenshot", "a.png"],
        "sim": ["--sim=demo", "--trace-cd", "t.csv", "--clock", "virtual", "--scale", "2"],
        "machine": ["--no-cd", "--machine", "date=2024-06-15", "--machine=vesa=0", "--",
                    "/DEBUG"],
        "help": ["--help"],
        "demo": ["--demo", "--clock=real", "x", "y"],
    }
    for name, args in lines.items():
        put("command_line", name, b"\x00".join(a.encode() for a in args))


def listing_seeds():
    """Images from sector 16 on, whole: a tree of a few folders and long names, plain, with
    Rock Ridge, with Joliet, with both (a name in Latin-1, one with control characters)."""
    with tempfile.TemporaryDirectory() as tmp:
        content = os.path.join(tmp, "content")
        deep = os.path.join(content, "Sub Folder", "deeper", "deepest")
        os.makedirs(deep)
        for path, size in [("Long File Name.txt", 100), ("Sub Folder/b.bin", 3000),
                           ("Sub Folder/deeper/empty", 0), ("Sub Folder/deeper/deepest/z", 10)]:
            with open(os.path.join(content, path), "wb") as f:
                f.write(b"x" * size)
        with open(os.path.join(content.encode(), b"caf\xe9 \x1b[2J.txt"), "wb") as f:
            f.write(b"e")
        for name, options in [("plain", []), ("rock", ["-R"]), ("joliet", ["-J"]),
                              ("rock-joliet", ["-R", "-J"])]:
            iso = os.path.join(tmp, name + ".iso")
            subprocess.run(["genisoimage", "-quiet", "-no-pad", "-input-charset", "iso8859-1", "-V",
                            "TREVIK_FUZZ", *options,
                            "-o", iso, content], check=True, stderr=subprocess.DEVNULL)
            with open(iso, "rb") as f:
                f.seek(16 * 2048)
                put("iso_listing", name, f.read(32 * 2048))


def report_seeds():
    """The texts of a report, separated by zero bytes."""
    texts = [b"disc.iso", b"drive.json", b"simulated drive", b"VENDOR", b"MODEL", b"1.0",
             b"TREVIK_DISC", b"RESUME: CD read OK", b"second line", b"log line", b"Disk not ready",
             b"file.txt", b"Sub Folder/b.bin"]
    put("report", "plain", b"\x00".join(texts))
    hostile = [b"bad\xff.iso", b"caf\xe9.json", b"\xc3\x28", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
               b"\xc0\xaf", b"\x1b]0;title\x07\x1b[2J", b"\x82\x9b", b"\xe2\x82", b"",
               b"\x7f\x01", b"caf\xe9.bin", b"\xff\xfe"]
    put("report", "hostile", b"\x00".join(hostile))


def scsi_seeds():
    def completion(status, host, driver, resid, lba, sectors):
        return struct.pack("<BHHiIB", status, host, driver, resid, lba, sectors)
    inquiry = bytes([5, 0x80, 0, 0x32, 31, 0, 0, 0]) + b"VENDOR  " + b"CD-ROM DRIVE    " + b"1.0 "
    put("scsi", "inquiry", completion(0, 0, 0, 0, 0, 1) + inquiry)
    put("scsi", "capacity", completion(0, 0, 0, 0, 0, 1) + bytes([0, 5, 0x15, 0x7F, 0, 0, 8, 0]))
    fixed = bytes([0xF0, 0, 3, 0, 0, 0x30, 0x39, 10, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0])
    put("scsi", "fixed-sense", completion(2, 0, 8, 8192, 12340, 16) + fixed)
    descriptor = bytes([0x72, 3, 0x11, 0, 0, 0, 0, 12, 0, 10, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x40])
    put("scsi", "descriptor-sense", completion(2, 0, 8, 4096, 12288, 32) + descriptor)
    put("scsi", "no-medium", completion(2, 0, 8, 0, 0, 1) + bytes([0x70, 0, 2, 0, 0, 0, 0, 10,
                                                                  0, 0, 0, 0, 0x3A, 0, 0, 0, 0, 0]))
    put("scsi", "transport", completion(0, 7, 0, 0, 0, 4))
    put("scsi", "short", completion(0, 0, 0, 2048, 100, 4))
    # GET CONFIGURATION's header naming DVD-ROM, then the profile list.
    put("scsi", "profile", completion(0, 0, 0, 0, 0, 0) + bytes([0, 0, 0, 16, 0, 0, 0, 0x10,
                                                                 0, 0, 3, 8, 0, 0x10, 1, 0,
                                                                 0, 8, 0, 0]))

    def dvd_structure(layout, start, end, layer0_end):
        info = bytes([1, 0x0F, layout, 0]) + struct.pack(">III", start, end, layer0_end)
        return bytes([0x08, 0x02, 0, 0]) + info + bytes(2048 - len(info))
    # One layer, as the test VMs' drive answers for a DVD-sized image; a DVD-9 of each track
    # path.
    put("scsi", "dvd-single", completion(0, 0, 0, 0, 2295104, 0) +
        dvd_structure(0x01, 0, 2295103, 2295103))
    put("scsi", "dvd-opposite", completion(0, 0, 0, 0, 4173824, 0) +
        dvd_structure(0x31, 0x30000, 0xFCFFFF, 0x22D7FF))
    put("scsi", "dvd-parallel", completion(0, 0, 0, 0, 4173824, 0) +
        dvd_structure(0x21, 0x30000, 0x22D7FF, 0))


if __name__ == "__main__":
    iso_seeds()
    gfx_files_seeds()
    pcx_seeds()
    vfx_seeds(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build-fuzz"))
    filter_seeds()
    text_seeds()
    scsi_seeds()
    listing_seeds()
    report_seeds()
