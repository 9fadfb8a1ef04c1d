#!/usr/bin/env python3
"""Makes the first versions of the picture sources in assets/ (run once; the files it
writes are the editable artwork from then on, and running it again overwrites edits).

Pictures are painted in 6-bit RGB and matched to the default palette (or, for the title,
to a palette of its own). Plain Python: no imaging library is needed.
Usage: tools/make_art.py [assets folder]
"""
import math, os, re, struct, sys, zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSETS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'assets')


def default_palette():
    text = open(os.path.join(ROOT, 'src/gfx/data/default_palette.cpp')).read()
    body = text[text.index('{'):text.index('};')]
    body = re.sub(r'//[^\n]*', '', body)
    values = [int(v) for v in re.findall(r'\d+', body)]
    assert len(values) == 768
    return [tuple(values[i:i + 3]) for i in range(0, 768, 3)]


def write_png(path, width, height, pixels, palette):
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    raw = b''.join(b'\0' + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))
    plte = b''.join(bytes((c * 255 + 31) // 63 for c in rgb) for rgb in palette)
    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 3, 0, 0, 0))
            + chunk(b'PLTE', plte) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    open(path, 'wb').write(data)


class Matcher:
    """Nearest palette entry by the library's own weighting (red 4, green 2, blue 1)."""
    def __init__(self, palette, allowed):
        self.palette, self.allowed, self.cache = palette, list(allowed), {}

    def __call__(self, rgb):
        key = tuple(max(0, min(63, int(round(v)))) for v in rgb)
        if key not in self.cache:
            r, g, b = key
            self.cache[key] = min(self.allowed, key=lambda i: 4 * abs(self.palette[i][0] - r) +
                                  2 * abs(self.palette[i][1] - g) + abs(self.palette[i][2] - b))
        return self.cache[key]


class Canvas:
    """RGB pixels (None is transparent) with a few painting helpers."""
    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.p = [[fill] * w for _ in range(h)]

    def put(self, x, y, rgb):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.p[y][x] = rgb

    def shade(self, inside, colour):
        """Paints every pixel centre for which inside(x, y) is true with colour(x, y)."""
        for y in range(self.h):
            for x in range(self.w):
                if inside(x + 0.5, y + 0.5):
                    self.p[y][x] = colour(x + 0.5, y + 0.5)

    def outline(self, rgb):
        """Gives the opaque shape a one-pixel dark rim so it reads on any background."""
        edge = [(x, y) for y in range(self.h) for x in range(self.w) if self.p[y][x] is None and
                any(0 <= x + dx < self.w and 0 <= y + dy < self.h and self.p[y + dy][x + dx] is not None
                    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))]
        for x, y in edge:
            self.p[y][x] = rgb

    def indices(self, match):
        # A colour is 6-bit RGB to be matched, or a palette index chosen by the painter.
        return [0 if c is None else c if isinstance(c, int) else match(c) for row in self.p for c in row]


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def in_poly(x, y, pts):
    inside = False
    for i in range(len(pts)):
        (x1, y1), (x2, y2) = pts[i], pts[i - 1]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def hue(h):
    """A saturated colour on the colour wheel, h in turns."""
    h = (h % 1.0) * 6
    k = [(n + h) % 6 for n in (5, 3, 1)]
    return tuple(63 * (1 - max(0, min(k_, 4 - k_, 1))) for k_ in k)


def disc_colour(x, y, cx, cy, radius, hole):
    """A compact disc seen from the front: silver, with a rainbow sheen along two lobes."""
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy) / radius
    if r > 1 or r < hole:
        return None
    if r > 0.94:
        return (30, 31, 34)
    if r < hole + 0.12:
        return (40, 42, 46)  # the clear ring round the hole
    if r < 0.36:
        return mix((48, 49, 52), (36, 37, 40), (r - hole) / 0.36)  # the clamping area
    a = math.atan2(dy, dx)
    lobe = abs(math.cos(a - math.pi / 4)) ** 6
    base = mix((34, 35, 40), (54, 55, 58), 0.5 + 0.5 * math.cos(2 * a + 0.6))
    sheen = hue(r * 1.3 + a / (2 * math.pi) * 0.3)
    return mix(base, sheen, 0.75 * lobe)


def cursor_map():
    shape = ['.O..........', '.OX.........', '.OXX........', '.OXXX.......', '.OXXXX......',
             '.OXXXXX.....', '.OXXXXXX....', '.OXXXXXXX...', '.OXXXXXXXX..', '.OXXXXXO....',
             '.OXXOOXX....', '.OXO.OXX....', '.OO...OXX...', '......OXX...']
    return ('# The soft mouse cursor, 12 x 14: dark outline, red fill, transparent around.\n'
            'legend . 0\nlegend O 95\nlegend X 42\npixels\n' + '\n'.join(shape) + '\n')


def disc_image(match):
    c = Canvas(36, 40)
    c.shade(lambda x, y: disc_colour(x, y, 18, 20, 17.6, 0.14) is not None,
            lambda x, y: disc_colour(x, y, 18, 20, 17.6, 0.14))
    return c.indices(match)


def mode_icons(match):
    frames = []
    dark = (3, 3, 3)

    def disc(c, cx, cy, r):
        c.shade(lambda x, y: disc_colour(x, y, cx, cy, r, 0.16) is not None,
                lambda x, y: disc_colour(x, y, cx, cy, r, 0.16))

    # FAST: a disc struck by a lightning bolt, with speed lines behind it.
    c = Canvas(36, 32)
    disc(c, 20, 16, 14.5)
    for y0 in (9, 16, 23):
        c.shade(lambda x, y: abs(y - y0 - 0.5) < 0.8 and 1 < x < 7, lambda x, y: (60, 40, 0))
    bolt = [(24, 1), (12, 17), (19, 17), (13, 31), (28, 12), (21, 12), (27, 1)]
    c.shade(lambda x, y: in_poly(x, y, bolt), lambda x, y: mix((63, 63, 30), (60, 42, 0), y / 32))
    c.outline(dark)
    frames.append(c)

    # SMART: a disc with a brain over it.
    c = Canvas(36, 32)
    disc(c, 13, 18, 12.5)
    lobes = [(24, 11, 8, 7), (28, 15, 6, 6), (20, 15, 6, 5)]

    def brain(x, y):
        return any(((x - bx) / rx) ** 2 + ((y - by) / ry) ** 2 <= 1 for bx, by, rx, ry in lobes)

    def brain_colour(x, y):
        fold = abs(math.sin(x * 0.9 + math.sin(y * 0.8) * 1.6)) < 0.25 or abs(x - 24.5) < 0.6
        light = 1 - (y - 4) / 20
        return mix((36, 16, 22), (62, 46, 48), light) if not fold else (34, 12, 18)
    c.shade(brain, brain_colour)
    c.shade(lambda x, y: 22 <= x <= 26 and 20 <= y <= 24, lambda x, y: (50, 30, 32))  # stem
    c.outline(dark)
    frames.append(c)

    # FULL: a disc covered by the grid of a full surface scan.
    c = Canvas(36, 32)
    disc(c, 18, 16, 15.5)
    for y in range(32):
        for x in range(36):
            if c.p[y][x] is not None and (x % 4 == 1 or y % 4 == 0) and \
                    math.hypot(x + 0.5 - 18, y + 0.5 - 16) > 4:
                c.p[y][x] = (8, 50, 12)
    c.outline(dark)
    frames.append(c)

    # EXPLORE: a disc under a magnifying glass.
    c = Canvas(36, 32)
    disc(c, 14, 14, 12.5)
    lx, ly = 21, 17

    def lens(x, y):
        return math.hypot(x - lx, y - ly) <= 8.5
    c.shade(lens, lambda x, y: (mix(c.p[int(y)][int(x)], (40, 56, 63), 0.5)
                                if c.p[int(y)][int(x)] else (30, 46, 60)) if math.hypot(x - lx, y - ly) < 6.5
            else mix((58, 58, 60), (20, 20, 24), (y - ly + 8) / 16))
    c.shade(lambda x, y: seg_dist(x, y, 27, 23, 33, 30) < 2.2 and math.hypot(x - lx, y - ly) > 8,
            lambda x, y: mix((46, 28, 10), (24, 12, 4), (x - 27) / 7))
    c.outline(dark)
    frames.append(c)

    # HARDWARE TEST: a CD-ROM drive with a wrench across it.
    c = Canvas(36, 32)
    c.shade(lambda x, y: 2 <= x <= 33 and 9 <= y <= 26,
            lambda x, y: mix((52, 52, 54), (30, 30, 34), (y - 9) / 17))
    c.shade(lambda x, y: 4 <= x <= 31 and 13 <= y <= 15, lambda x, y: (14, 14, 16))  # tray
    c.shade(lambda x, y: 25 <= x <= 28 and 19 <= y <= 21, lambda x, y: (20, 60, 20))  # LED
    c.shade(lambda x, y: 5 <= x <= 11 and 19 <= y <= 21, lambda x, y: (40, 40, 44))  # button
    steel = lambda x, y: mix((60, 60, 62), (34, 36, 42), (x + y) / 60)
    c.shade(lambda x, y: seg_dist(x, y, 9, 26, 27, 6) < 2.0, steel)
    c.shade(lambda x, y: math.hypot(x - 28.5, y - 5) < 5 and not (
        math.hypot(x - 31.5, y - 2) < 3.3), steel)
    c.shade(lambda x, y: math.hypot(x - 8, y - 27.5) < 4 and not (
        math.hypot(x - 5.5, y - 30) < 2.4), steel)
    c.outline(dark)
    frames.append(c)

    # EXIT: an open door with an arrow leading out.
    c = Canvas(36, 32)
    c.shade(lambda x, y: 4 <= x <= 20 and 2 <= y <= 30, lambda x, y: (10, 6, 4))  # doorway
    c.shade(lambda x, y: 4 <= x <= 20 and 2 <= y <= 30 and (x < 6 or x > 18 or y < 4),
            lambda x, y: (40, 26, 12))  # frame
    c.shade(lambda x, y: in_poly(x, y, [(18, 3), (26, 6), (26, 30), (18, 30)]),
            lambda x, y: mix((52, 34, 14), (30, 18, 6), (x - 18) / 8))  # door leaf
    c.shade(lambda x, y: math.hypot(x - 24, y - 17) < 1.3, lambda x, y: (63, 56, 20))
    arrow = [(8, 14), (26, 14), (26, 9), (35, 17), (26, 25), (26, 20), (8, 20)]
    c.shade(lambda x, y: in_poly(x, y, arrow), lambda x, y: mix((63, 34, 34), (44, 8, 8), (y - 9) / 16))
    c.outline(dark)
    frames.append(c)

    out = []
    for f in frames:
        out += f.indices(match)
    return out


def wallpaper(match):
    w, h = 160, 54
    base = (4, 5, 12)
    c = Canvas(w, h)

    def wrap(d, period):
        d = abs(d) % period
        return min(d, period - d)
    # Rings of discs on a staggered lattice and a wave of "signal", all periodic in the tile
    # so that neighbouring tiles continue each other.
    centres = [(0, 13.5), (80, 13.5), (40, 40.5), (120, 40.5)]
    for y in range(h):
        for x in range(w):
            px, py = x + 0.5, y + 0.5
            col = base
            for cx, cy in centres:
                r = math.hypot(wrap(px - cx, w), wrap(py - cy, h))
                if r < 11.5:
                    ring = 0.5 + 0.5 * math.cos(r * 1.9)
                    col = mix(base, (10, 12, 24), 0.35 + 0.4 * ring) if r > 3 else (6, 7, 16)
                    if r > 10.5:
                        col = (12, 14, 26)
            wave = 27 + 5 * math.sin(2 * math.pi * px / 80)
            if abs(py - wave) < 0.7 and col == base:
                col = (8, 12, 22)
            if (x % 8 == 4) and (y % 9 == 4) and col == base:
                col = (8, 9, 18)
            c.p[y][x] = col
    return c.indices(match)


def portrait(match):
    w, h = 96, 108
    pal = match.palette
    skin = Matcher(pal, list(range(176, 184)) + list(range(83, 93)))
    hair_m = Matcher(pal, range(162, 173))
    cloth = Matcher(pal, range(112, 127))
    c = Canvas(w, h)
    light = (-0.5, -0.6, 0.62)
    # The window behind the picture is dark blue; the backdrop steps down the same ramp.
    c.shade(lambda x, y: True, lambda x, y: 218 + min(3, int(y / h * 4)))

    def ellipsoid(cx, cy, rx, ry, dark, bright, m):
        def inside(x, y):
            return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1

        def colour(x, y):
            nx, ny = (x - cx) / rx, (y - cy) / ry
            nz = math.sqrt(max(0.0, 1 - nx * nx - ny * ny))
            d = max(0.0, nx * light[0] + ny * light[1] + nz * light[2])
            return m(mix(dark, bright, d))
        return inside, colour

    # Jacket and shoulders, shirt, tie and lapels.
    inside, colour = ellipsoid(48, 130, 52, 52, (6, 8, 18), (30, 38, 50), cloth)
    c.shade(inside, colour)
    c.shade(lambda x, y: in_poly(x, y, [(37, 78), (59, 78), (48, 106)]), lambda x, y: (58, 58, 60))
    c.shade(lambda x, y: in_poly(x, y, [(46, 84), (50, 84), (52, 102), (48, 107), (44, 102)]),
            lambda x, y: mix((56, 12, 12), (32, 4, 4), (y - 84) / 22))
    c.shade(lambda x, y: in_poly(x, y, [(45, 80), (51, 80), (50, 85), (46, 85)]), lambda x, y: (50, 8, 8))
    c.shade(lambda x, y: in_poly(x, y, [(28, 82), (37, 78), (47, 104), (40, 108)]) or
            in_poly(x, y, [(68, 82), (59, 78), (49, 104), (56, 108)]), lambda x, y: 120)
    c.shade(lambda x, y: 66 <= x <= 77 and 93 <= y <= 94, lambda x, y: 115)  # pocket
    c.shade(lambda x, y: 69 <= x <= 70 and 87 <= y <= 93, lambda x, y: (60, 50, 10))  # pen
    # Neck, in shadow under the chin.
    c.shade(lambda x, y: 37 <= x <= 59 and 60 <= y <= 82 and not in_poly(x, y, [(37, 78), (59, 78), (48, 106)]),
            lambda x, y: skin(mix((46, 34, 30), (30, 20, 17), max(0, (y - 74) / 8) * 0.5 + abs(x - 44) / 30)))
    # Ears, then the head.
    for ex in (25, 71):
        inside, colour = ellipsoid(ex, 48, 4.5, 7, (36, 24, 20), (62, 50, 46), skin)
        c.shade(inside, colour)
    inside, colour = ellipsoid(48, 46, 22, 27, (36, 24, 20), (63, 54, 50), skin)
    c.shade(inside, colour)
    # Hair: fuller than the head on top, down to sideburns in front of the ears.
    def hair(x, y):
        side = abs(x - 48)
        hairline = 27 + max(0.0, side - 12) * 1.6
        return ((x - 48) / 24) ** 2 + ((y - 45) / 30) ** 2 <= 1 and y < min(hairline, 47) and \
            not (side > 20 and y > 36)
    c.shade(hair, lambda x, y: hair_m(mix((36, 24, 10), (10, 5, 2), (y - 15) / 26 +
                                           (0.15 if (x * 3 + y) % 7 == 0 else 0))))
    # Eyebrows, eyes and glasses.
    for ex in (39, 57):
        c.shade(lambda x, y: abs(x - ex) < 5 and abs(y - (38 + abs(x - ex) * 0.15)) < 1,
                lambda x, y: (16, 9, 4))
        c.shade(lambda x, y: ((x - ex) / 4.5) ** 2 + ((y - 45) / 2.2) ** 2 <= 1, lambda x, y: (60, 60, 62))
        c.shade(lambda x, y: math.hypot(x - ex - 0.5, y - 45) < 1.9, lambda x, y: (10, 16, 24))
        c.shade(lambda x, y: 6.2 < math.hypot((x - ex) * 0.85, (y - 45) * 1.15) < 7.6,
                lambda x, y: (12, 12, 14))
    c.shade(lambda x, y: 45 <= x <= 51 and 43 <= y <= 44, lambda x, y: (12, 12, 14))
    c.shade(lambda x, y: (x < 33 or x > 63) and 43 <= y <= 44 and 27 < x < 69, lambda x, y: (12, 12, 14))
    # Nose and mouth.
    c.shade(lambda x, y: seg_dist(x, y, 47, 47, 45, 56) < 0.7 or seg_dist(x, y, 45, 56, 49, 57) < 0.7,
            lambda x, y: skin((40, 28, 24)))
    c.shade(lambda x, y: abs(y - (62 + ((x - 48) / 7) ** 2 * -1.5)) < 0.8 and abs(x - 48) < 7,
            lambda x, y: (40, 14, 14))
    # A pencil behind the ear says engineer.
    c.shade(lambda x, y: seg_dist(x, y, 64, 24, 80, 46) < 1.6, lambda x, y: (60, 50, 8))
    c.shade(lambda x, y: seg_dist(x, y, 80, 46, 82, 49) < 1.0, lambda x, y: (20, 16, 10))
    # A thin frame around the picture.
    c.shade(lambda x, y: x < 1 or y < 1 or x > w - 1 or y > h - 1, lambda x, y: 114)
    return c.indices(match)


def title_palette():
    pal = [(0, 0, 0)]
    pal += [mix((0, 0, 3), (6, 8, 24), i / 31) for i in range(32)]        # night sky
    pal += [(v, v, min(63, v + 2)) for v in range(6, 64)]                # silver
    for h in range(24):                                                  # sheen
        for level in (0.35, 0.55, 0.75, 0.95):
            pal.append(mix((44, 44, 48), hue(h / 24), level))
    pal += [mix((12, 0, 0), (63, 8, 6), i / 19) for i in range(20)]      # laser red
    pal += [mix((63, 8, 6), (63, 60, 58), i / 11) for i in range(1, 12)]  # laser core
    gold = [mix((14, 6, 0), (63, 46, 6), i / 19) for i in range(20)] + \
           [mix((63, 46, 6), (63, 63, 44), i / 9) for i in range(1, 10)]
    pal += gold
    pal = [tuple(int(round(v)) for v in c) for c in pal]
    # The program prints its version over the title in colour 2: that entry is white.
    white = pal.index((63, 63, 63))
    pal[2], pal[white] = pal[white], pal[2]
    assert len(pal) <= 255, len(pal)
    return pal


def read_font():
    glyphs, code, rows = {}, None, []
    for line in open(os.path.join(ASSETS, 'font.txt')):
        line = line.strip()
        if line.startswith('glyph '):
            code, rows = int(line.split()[1], 0), []
            glyphs[code] = rows
        elif code is not None and line and line[0] in '#.' and len(line) == 8 and len(rows) < 14:
            rows.append(line)
    return glyphs


def title(palette):
    w, h = 252, 240
    c = Canvas(w, h)
    c.shade(lambda x, y: True, lambda x, y: mix((0, 0, 3), (6, 8, 24), (y / h) ** 1.5))
    seed = 7
    for _ in range(70):  # a fixed scatter of stars
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        x, y = seed % w, (seed >> 12) % 170
        c.put(x, y, (40, 40, 44) if seed & 1 else (60, 60, 63))
    cx, cy, radius = 128, 88, 76
    c.shade(lambda x, y: disc_colour(x, y, cx, cy, radius, 0.15) is not None,
            lambda x, y: disc_colour(x, y, cx, cy, radius, 0.15))
    # The laser comes down from the top right and lights a spot on the disc.
    sx, sy = 160, 58
    for y in range(h):
        for x in range(w):
            d = seg_dist(x + 0.5, y + 0.5, 252, -4, sx, sy)
            spot = math.hypot(x + 0.5 - sx, y + 0.5 - sy)
            glow = max(0.0, 1 - d / 4.5) ** 2 + max(0.0, 1 - spot / 9) ** 2
            if glow > 0.04:
                core = max(0.0, 1 - d / 1.2) + max(0.0, 1 - spot / 3)
                base = c.p[y][x]
                col = mix(base, (63, 8, 6), min(1.0, glow))
                c.p[y][x] = mix(col, (63, 60, 58), min(1.0, core))
    # The name in large letters, drawn from the program's own font and gilded.
    glyphs = read_font()
    sxl, syl, top = 5, 6, 178
    letters = 'TREVIK'
    advance = 41
    left = (w - advance * len(letters) + 6) // 2
    mask = set()
    for n, ch in enumerate(letters):
        rows = glyphs[ord(ch)]
        for gy in range(2, 11):
            for gx in range(8):
                if rows[gy][gx] == '#':
                    for yy in range(syl):
                        for xx in range(sxl):
                            mask.add((left + n * advance + gx * sxl + xx, top + (gy - 2) * syl + yy))
    for x, y in mask:  # a drop shadow first
        if (x + 2, y + 2) not in mask:
            c.put(x + 2, y + 2, (2, 1, 0))
    for x, y in mask:
        t = (y - top) / (9 * syl)
        band = 1 - abs(t - 0.35) * 1.6
        col = mix((20, 8, 0), (63, 52, 14), max(0.0, band))
        if (x - 1, y) not in mask or (x, y - 1) not in mask:
            col = (63, 62, 44)  # the lit edges
        elif (x + 1, y) not in mask or (x, y + 1) not in mask:
            col = (18, 8, 0)
        c.put(x, y, col)
    match = Matcher(palette, range(len(palette)))
    return [match(px) for row in c.p for px in row]


def main():
    pal = default_palette()
    opaque = Matcher(pal, [i for i in range(1, 256)])
    os.makedirs(ASSETS, exist_ok=True)
    open(os.path.join(ASSETS, 'cursor.txt'), 'w').write(cursor_map())
    disc = disc_image(opaque)
    write_png(os.path.join(ASSETS, 'disc.png'), 36, 40, disc, pal)
    write_png(os.path.join(ASSETS, 'mode_icons.png'), 36, 32 * 6, mode_icons(opaque), pal)
    write_png(os.path.join(ASSETS, 'wallpaper.png'), 160, 54, wallpaper(opaque), pal)
    write_png(os.path.join(ASSETS, 'portrait.png'), 96, 108, portrait(opaque), pal)
    tpal = title_palette()
    write_png(os.path.join(ASSETS, 'title.png'), 252, 240, title(tpal), tpal)


if __name__ == '__main__':
    main()
