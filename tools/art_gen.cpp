// art_gen: turns the editable artwork sources into the constant tables of the graphics
// library. Usage: art_gen <source folder> <output .cpp>
//
// Sources, all in the source folder:
//   font.txt          the glyphs as text pixel maps ('#' set, '.' clear), 8 x 14 each
//   box_drawing.txt   the kind of every shading and box-drawing glyph 176-223
//   *.txt pictures    text pixel maps with a legend of characters to palette indices
//   *.png pictures    indexed PNG files whose palette is the default palette
// Every failure names the file and line, and the tool then exits with code 1 so the build
// stops rather than carry stale artwork.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/data/artwork.h"
#include "indexed_png.h"

namespace {

constexpr int kGlyphCount = 256;
constexpr uint8_t kFirstBoxGlyph = 176, kLastBoxGlyph = 223;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "art_gen: %s\n", message.c_str());
    std::exit(1);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        Fail(path + ": cannot open");
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool IsBlankOrComment(const std::string& line) {
    return line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos;
}

// ---- Font --------------------------------------------------------------------------------

using Glyph = std::array<uint8_t, kFontHeight>;

void ReadGlyphs(const std::string& path, std::array<Glyph, kGlyphCount>& glyphs,
                std::array<bool, kGlyphCount>& defined) {
    const std::vector<std::string> lines = ReadLines(path);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("glyph ", 0) != 0) {
            if (!line.empty() && line[0] != '#') {
                Fail(path + ":" + std::to_string(i + 1) + ": expected a \"glyph\" line");
            }
            continue;
        }
        const unsigned long code = std::stoul(line.substr(6), nullptr, 0);
        const std::string where = path + ":" + std::to_string(i + 1);
        if (code >= kGlyphCount || defined[code]) {
            Fail(where + ": glyph code out of range or given twice");
        }
        if (code >= kFirstBoxGlyph && code <= kLastBoxGlyph) {
            Fail(where + ": glyphs 176-223 come from box_drawing.txt");
        }
        if (i + kFontHeight >= lines.size()) {
            Fail(where + ": the glyph needs 14 rows");
        }
        for (int r = 0; r < kFontHeight; ++r) {
            const std::string& row = lines[i + 1 + r];
            if (row.size() != kFontGlyphWidth || row.find_first_not_of("#.") != std::string::npos) {
                Fail(path + ":" + std::to_string(i + 2 + r) + ": a row is 8 of '#' and '.'");
            }
            uint8_t bits = 0;
            for (int k = 0; k < kFontGlyphWidth; ++k) {
                if (row[k] == '#') {
                    bits = static_cast<uint8_t>(bits | (0x80 >> k));
                }
            }
            glyphs[code][r] = bits;
        }
        defined[code] = true;
        i += kFontHeight;
    }
}

// The box-drawing glyphs meet their neighbours at fixed places: a single line runs along
// column 3 or row 6, a double one along columns 2 and 4 or rows 5 and 7.
constexpr int kCentreX = 3, kCentreY = 6;

class Cell {
  public:
    void Set(int x, int y) { rows_[y] = static_cast<uint8_t>(rows_[y] | (0x80 >> x)); }
    void Column(int x, int y0, int y1) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
            Set(x, y);
        }
    }
    void Row(int y, int x0, int x1) {
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
            Set(x, y);
        }
    }
    const Glyph& Rows() const { return rows_; }

  private:
    Glyph rows_{};
};

enum Arm { kUp, kDown, kLeft, kRight };

// Draws the arms of one line glyph. A double arm's two lines end where they meet the lines of
// the arms beside it: on the inner line of a double neighbour, on the outer line of a double
// arm across the corner, or at the centre when only single lines meet it. A single arm that
// meets a double line ends on its near line when that line runs straight through, and on its
// far line when the double line turns a corner there.
Glyph LineGlyph(const std::array<int, 4>& kind) {
    Cell cell;
    const int up = kind[kUp], down = kind[kDown], left = kind[kLeft], right = kind[kRight];
    const bool vertDouble = up == 2 || down == 2, horzDouble = left == 2 || right == 2;
    const bool vertThroughDouble = up == 2 && down == 2;
    const bool horzThroughDouble = left == 2 && right == 2;
    const bool vertSingle = up == 1 || down == 1, horzSingle = left == 1 || right == 1;
    const int lastX = kFontGlyphWidth - 1, lastY = kFontHeight - 1;

    // Vertical arms. For the up arm, "near" rows are above the centre.
    for (const Arm arm : {kUp, kDown}) {
        const int k = kind[arm];
        const int edge = arm == kUp ? 0 : lastY;
        const int nearY = arm == kUp ? kCentreY - 1 : kCentreY + 1;
        const int farY = arm == kUp ? kCentreY + 1 : kCentreY - 1;
        if (k == 1) {
            int end = kCentreY;
            if (horzDouble) {
                end = horzThroughDouble ? nearY : farY;
            }
            cell.Column(kCentreX, edge, end);
        } else if (k == 2) {
            const bool sideDouble[2] = {left == 2, right == 2};
            for (int side = 0; side < 2; ++side) {
                const int x = side == 0 ? kCentreX - 1 : kCentreX + 1;
                int end = kCentreY;
                if (sideDouble[side]) {
                    end = nearY;
                } else if (sideDouble[1 - side]) {
                    end = farY;
                } else if (horzSingle) {
                    end = kCentreY;
                }
                cell.Column(x, edge, end);
            }
        }
    }
    // Horizontal arms, the same rules turned by a quarter.
    for (const Arm arm : {kLeft, kRight}) {
        const int k = kind[arm];
        const int edge = arm == kLeft ? 0 : lastX;
        const int nearX = arm == kLeft ? kCentreX - 1 : kCentreX + 1;
        const int farX = arm == kLeft ? kCentreX + 1 : kCentreX - 1;
        if (k == 1) {
            int end = kCentreX;
            if (vertDouble) {
                end = vertThroughDouble ? nearX : farX;
            }
            cell.Row(kCentreY, edge, end);
        } else if (k == 2) {
            const bool sideDouble[2] = {up == 2, down == 2};
            for (int side = 0; side < 2; ++side) {
                const int y = side == 0 ? kCentreY - 1 : kCentreY + 1;
                int end = kCentreX;
                if (sideDouble[side]) {
                    end = nearX;
                } else if (sideDouble[1 - side]) {
                    end = farX;
                } else if (vertSingle) {
                    end = kCentreX;
                }
                cell.Row(y, edge, end);
            }
        }
    }
    return cell.Rows();
}

Glyph ShadeGlyph(int quarters) {
    Cell cell;
    for (int y = 0; y < kFontHeight; ++y) {
        for (int x = 0; x < kFontGlyphWidth; ++x) {
            // One pixel in four on a staggered grid, every other pixel, or all but one in four.
            const bool sparse = (x + 2 * (y % 2)) % 4 == 0;
            const bool half = (x + y) % 2 == 0;
            if ((quarters == 1 && sparse) || (quarters == 2 && half) ||
                (quarters == 3 && !((x + 2 * (y % 2) + 2) % 4 == 0))) {
                cell.Set(x, y);
            }
        }
    }
    return cell.Rows();
}

Glyph BlockGlyph(const std::string& part) {
    Cell cell;
    const int halfX = kFontGlyphWidth / 2, halfY = kFontHeight / 2;
    for (int y = 0; y < kFontHeight; ++y) {
        for (int x = 0; x < kFontGlyphWidth; ++x) {
            const bool on = part == "full" || (part == "upper" && y < halfY) ||
                            (part == "lower" && y >= halfY) || (part == "left" && x < halfX) ||
                            (part == "right" && x >= halfX);
            if (on) {
                cell.Set(x, y);
            }
        }
    }
    return cell.Rows();
}

void ReadBoxDrawing(const std::string& path, std::array<Glyph, kGlyphCount>& glyphs,
                    std::array<bool, kGlyphCount>& defined) {
    const std::vector<std::string> lines = ReadLines(path);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsBlankOrComment(lines[i])) {
            continue;
        }
        const std::string where = path + ":" + std::to_string(i + 1);
        std::istringstream in(lines[i]);
        int code = -1;
        std::string kind;
        in >> code >> kind;
        if (code < kFirstBoxGlyph || code > kLastBoxGlyph || defined[code]) {
            Fail(where + ": code outside 176-223 or given twice");
        }
        if (kind == "lines") {
            std::array<int, 4> arms{};
            for (int& a : arms) {
                if (!(in >> a) || a < 0 || a > 2) {
                    Fail(where + ": four arms of 0, 1 or 2");
                }
            }
            glyphs[code] = LineGlyph(arms);
        } else if (kind == "shade") {
            int quarters = 0;
            if (!(in >> quarters) || quarters < 1 || quarters > 3) {
                Fail(where + ": shade 1, 2 or 3");
            }
            glyphs[code] = ShadeGlyph(quarters);
        } else if (kind == "block") {
            std::string part;
            in >> part;
            if (part != "full" && part != "upper" && part != "lower" && part != "left" &&
                part != "right") {
                Fail(where + ": block full, upper, lower, left or right");
            }
            glyphs[code] = BlockGlyph(part);
        } else {
            Fail(where + ": unknown kind \"" + kind + "\"");
        }
        defined[code] = true;
    }
}

// ---- Pictures ----------------------------------------------------------------------------

struct Picture {
    const char* table;
    const char* source;  // name without extension: .txt or .png, whichever exists
    uint16_t width;
    uint16_t rows;
    uint16_t frames;
};

constexpr Picture kPictures[] = {
    {"kCursorPixels", "cursor", kCursorWidth, kCursorRows, 1},
    {"kWallpaperPixels", "wallpaper", kWallpaperWidth, kWallpaperRows, 1},
    {"kModeIconPixels", "mode_icons", kModeIconWidth, kModeIconRows, kModeIconCount},
    {"kDiscImagePixels", "disc", kDiscImageWidth, kDiscImageRows, 1},
    {"kPortraitPixels", "portrait", kPortraitWidth, kPortraitRows, 1},
};

// A text pixel map: "legend <char> <index>" lines, then "pixels" and one line per pixel row,
// the frames one below the other. Blank lines between rows are allowed to part the frames.
std::vector<uint8_t> ReadPixelMap(const std::string& path, const Picture& picture) {
    const std::vector<std::string> lines = ReadLines(path);
    std::map<char, uint8_t> legend;
    std::vector<uint8_t> pixels;
    bool inPixels = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string where = path + ":" + std::to_string(i + 1);
        if (!inPixels) {
            if (IsBlankOrComment(line)) {
                continue;
            }
            std::istringstream in(line);
            std::string word;
            in >> word;
            if (word == "pixels") {
                inPixels = true;
                continue;
            }
            // The legend character is taken from the line itself so that any printable
            // character, '#' included, can stand for a colour.
            int index = -1;
            if (word != "legend" || line.size() < 10 || line[6] != ' ' || line[8] != ' ' ||
                !(std::istringstream(line.substr(9)) >> index) || index < 0 || index > 255) {
                Fail(where + ": expected \"legend <char> <index 0-255>\" or \"pixels\"");
            }
            legend[line[7]] = static_cast<uint8_t>(index);
            continue;
        }
        if (line.empty()) {
            continue;
        }
        if (line.size() != picture.width) {
            Fail(where + ": a row is " + std::to_string(picture.width) + " pixels");
        }
        for (const char c : line) {
            const auto found = legend.find(c);
            if (found == legend.end()) {
                Fail(where + ": character '" + std::string(1, c) + "' is not in the legend");
            }
            pixels.push_back(found->second);
        }
    }
    return pixels;
}

// An indexed PNG whose palette is the default palette, so that it shows in an image editor
// as it will on the screen. A palette that differs means the indices would not be what the
// picture shows, which is refused.
std::vector<uint8_t> ReadPicturePng(const std::string& path, const Picture& picture) {
    IndexedPicture png;
    const std::string error = ReadIndexedPng(path, png);
    if (!error.empty()) {
        Fail(error);
    }
    if (png.width != picture.width || png.height != uint32_t{picture.rows} * picture.frames) {
        Fail(path + ": must be " + std::to_string(picture.width) + " x " +
             std::to_string(picture.rows * picture.frames) + " pixels");
    }
    for (size_t i = 0; i < png.colours.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (ByteToDac(png.colours[i][c]) != kDefaultPalette[i * 3 + c]) {
                Fail(path + ": palette entry " + std::to_string(i) +
                     " differs from the default palette");
            }
        }
    }
    for (const uint8_t p : png.pixels) {
        if (p >= png.colours.size()) {
            Fail(path + ": a pixel uses an index beyond the file's palette");
        }
    }
    return png.pixels;
}

bool Exists(const std::string& path) {
    return std::ifstream(path).good();
}

void WriteTable(std::ostream& out, const char* name, const char* size,
                const std::vector<uint8_t>& bytes) {
    out << "const uint8_t " << name << "[" << size << "] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 24 == 0 ? "\n    " : " ") << int{bytes[i]} << ",";
    }
    out << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        Fail("usage: art_gen <source folder> <output .cpp>");
    }
    const std::string folder = argv[1];

    std::array<Glyph, kGlyphCount> glyphs{};
    std::array<bool, kGlyphCount> defined{};
    ReadGlyphs(folder + "/font.txt", glyphs, defined);
    ReadBoxDrawing(folder + "/box_drawing.txt", glyphs, defined);
    for (int c = 0; c < kGlyphCount; ++c) {
        if (!defined[c]) {
            Fail("glyph " + std::to_string(c) + " is missing from the font sources");
        }
    }
    std::vector<uint8_t> font;
    for (const Glyph& g : glyphs) {
        font.insert(font.end(), g.begin(), g.end());
    }

    std::ostringstream out;
    out << "// Generated by art_gen from the artwork sources; edit those, not this file.\n"
        << "#include \"gfx/data/artwork.h\"\n\n";
    WriteTable(out, "kFontGlyphs", "256 * kFontHeight", font);
    for (const Picture& picture : kPictures) {
        const std::string base = folder + "/" + picture.source;
        std::vector<uint8_t> pixels;
        if (Exists(base + ".txt")) {
            pixels = ReadPixelMap(base + ".txt", picture);
        } else {
            pixels = ReadPicturePng(base + ".png", picture);
        }
        const size_t expected = size_t{picture.width} * picture.rows * picture.frames;
        if (pixels.size() != expected) {
            Fail(base + ": " + std::to_string(pixels.size()) + " pixels, expected " +
                 std::to_string(expected));
        }
        const std::string size = std::to_string(expected);
        WriteTable(out, picture.table, size.c_str(), pixels);
    }

    std::ofstream file(argv[2]);
    file << out.str();
    if (!file) {
        Fail(std::string(argv[2]) + ": cannot write");
    }
    return 0;
}
