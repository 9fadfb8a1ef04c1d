// The built-in artwork: the shapes whose pixels are fixed, the properties the screens rely on
// (transparent corners, a wallpaper that tiles, a complete font in the house style), and the
// title picture file, decoded by a plain reference decoder and compared with its source.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/data/artwork.h"

namespace {

uint8_t Pixel(const uint8_t* pixels, uint16_t width, int x, int y) {
    return pixels[y * width + x];
}

// Brightness of a default palette entry, weighted as the library weighs colour distances.
int Brightness(uint8_t colour) {
    return 4 * kDefaultPalette[colour * 3] + 2 * kDefaultPalette[colour * 3 + 1] +
           kDefaultPalette[colour * 3 + 2];
}

bool GlyphBit(int code, int row, int column) {
    return (kFontGlyphs[code * kFontHeight + row] & (0x80 >> column)) != 0;
}

bool GlyphEmpty(int code) {
    for (int r = 0; r < kFontHeight; ++r) {
        if (kFontGlyphs[code * kFontHeight + r] != 0) {
            return false;
        }
    }
    return true;
}

TEST(ArtworkTest, CursorHasTheArrowShape) {
    // '.' transparent, 'O' the dark outline (95), 'X' the fill (42).
    const char* const shape[kCursorRows] = {
        ".O..........", ".OX.........", ".OXX........", ".OXXX.......", ".OXXXX......",
        ".OXXXXX.....", ".OXXXXXX....", ".OXXXXXXX...", ".OXXXXXXXX..", ".OXXXXXO....",
        ".OXXOOXX....", ".OXO.OXX....", ".OO...OXX...", "......OXX...",
    };
    for (int y = 0; y < kCursorRows; ++y) {
        for (int x = 0; x < kCursorWidth; ++x) {
            const uint8_t expected = shape[y][x] == 'O' ? 95 : shape[y][x] == 'X' ? 42 : 0;
            EXPECT_EQ(Pixel(kCursorPixels, kCursorWidth, x, y), expected)
                << "row " << y << " column " << x;
        }
    }
}

TEST(ArtworkTest, DiscImageIsTransparentAroundTheDiscAndInItsHole) {
    const int right = kDiscImageWidth - 1, bottom = kDiscImageRows - 1;
    for (const auto& [x, y] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}}) {
        EXPECT_EQ(Pixel(kDiscImagePixels, kDiscImageWidth, x, y), 0) << x << "," << y;
    }
    // The hole shows what is behind the spinning disc; the data area around it is opaque.
    const int cx = kDiscImageWidth / 2, cy = kDiscImageRows / 2;
    EXPECT_EQ(Pixel(kDiscImagePixels, kDiscImageWidth, cx, cy), 0);
    EXPECT_NE(Pixel(kDiscImagePixels, kDiscImageWidth, cx + 10, cy), 0);
    EXPECT_NE(Pixel(kDiscImagePixels, kDiscImageWidth, cx, cy - 12), 0);
}

// Seamless here means that the step from the tile's last column to its first (and from its
// last row to its first) is no harsher than the harshest step between neighbours inside the
// tile, measured as the summed brightness change along the seam.
TEST(ArtworkTest, WallpaperTilesSeamlesslyAndStaysDim) {
    const auto columnStep = [](int a, int b) {
        int sum = 0;
        for (int y = 0; y < kWallpaperRows; ++y) {
            sum += std::abs(Brightness(Pixel(kWallpaperPixels, kWallpaperWidth, a, y)) -
                            Brightness(Pixel(kWallpaperPixels, kWallpaperWidth, b, y)));
        }
        return sum;
    };
    const auto rowStep = [](int a, int b) {
        int sum = 0;
        for (int x = 0; x < kWallpaperWidth; ++x) {
            sum += std::abs(Brightness(Pixel(kWallpaperPixels, kWallpaperWidth, x, a)) -
                            Brightness(Pixel(kWallpaperPixels, kWallpaperWidth, x, b)));
        }
        return sum;
    };
    int harshestColumnStep = 0, harshestRowStep = 0;
    for (int x = 0; x + 1 < kWallpaperWidth; ++x) {
        harshestColumnStep = std::max(harshestColumnStep, columnStep(x, x + 1));
    }
    for (int y = 0; y + 1 < kWallpaperRows; ++y) {
        harshestRowStep = std::max(harshestRowStep, rowStep(y, y + 1));
    }
    EXPECT_LE(columnStep(kWallpaperWidth - 1, 0), harshestColumnStep);
    EXPECT_LE(rowStep(kWallpaperRows - 1, 0), harshestRowStep);

    // Text is printed over the wallpaper: no component of it reaches half brightness.
    for (int i = 0; i < kWallpaperWidth * kWallpaperRows; ++i) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_LT(int{kDefaultPalette[kWallpaperPixels[i] * 3 + c]}, 32) << "pixel " << i;
        }
    }
}

TEST(ArtworkTest, ModeIconsAreDrawnOnATransparentGround) {
    for (int icon = 0; icon < kModeIconCount; ++icon) {
        const uint8_t* frame = kModeIconPixels + icon * kModeIconWidth * kModeIconRows;
        int opaque = 0;
        for (int i = 0; i < kModeIconWidth * kModeIconRows; ++i) {
            opaque += frame[i] != 0;
        }
        EXPECT_EQ(frame[0], 0) << "icon " << icon;
        EXPECT_GT(opaque, kModeIconWidth * kModeIconRows / 4) << "icon " << icon;
        for (int other = 0; other < icon; ++other) {
            EXPECT_FALSE(std::equal(frame, frame + kModeIconWidth * kModeIconRows,
                                    kModeIconPixels + other * kModeIconWidth * kModeIconRows))
                << "icons " << other << " and " << icon;
        }
    }
}

TEST(ArtworkTest, FontHasEveryGlyphExceptTheBlankOnes) {
    for (int code = 0; code < 256; ++code) {
        const bool blank = code == 0 || code == ' ' || code == 255;
        EXPECT_EQ(GlyphEmpty(code), blank) << "glyph " << code;
    }
    // Printable ASCII glyphs are all different from each other.
    for (int a = 33; a <= 126; ++a) {
        for (int b = 33; b < a; ++b) {
            EXPECT_FALSE(std::equal(kFontGlyphs + a * kFontHeight,
                                    kFontGlyphs + (a + 1) * kFontHeight,
                                    kFontGlyphs + b * kFontHeight))
                << "glyphs " << b << " and " << a;
        }
    }
}

TEST(ArtworkTest, DigitsAndLatinLettersHaveHeavyStrokes) {
    std::string letters = "0123456789";
    for (char c = 'A'; c <= 'Z'; ++c) {
        letters += c;
        letters += static_cast<char>(c - 'A' + 'a');
    }
    for (const char c : letters) {
        const int code = static_cast<unsigned char>(c);
        bool tallStroke = false;
        for (int r = 0; r < kFontHeight; ++r) {
            for (int k = 0; k < kFontGlyphWidth; ++k) {
                if (!GlyphBit(code, r, k)) {
                    continue;
                }
                // No stroke is a single pixel wide.
                const bool left = k > 0 && GlyphBit(code, r, k - 1);
                const bool right = k + 1 < kFontGlyphWidth && GlyphBit(code, r, k + 1);
                EXPECT_TRUE(left || right) << "'" << c << "' row " << r << " column " << k;
                // A vertical stroke: two columns side by side, set on three rows running.
                if (right && r + 2 < kFontHeight && GlyphBit(code, r + 1, k) &&
                    GlyphBit(code, r + 1, k + 1) && GlyphBit(code, r + 2, k) &&
                    GlyphBit(code, r + 2, k + 1)) {
                    tallStroke = true;
                }
            }
        }
        // Small letters such as s, x and z are drawn with bars and diagonals only.
        const bool small = c >= 'a' && c <= 'z';
        EXPECT_TRUE(tallStroke || small) << "'" << c << "' has no vertical stroke";
    }
    // Capitals and digits stand on the same rows, so text lines up.
    for (const char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
        EXPECT_NE(kFontGlyphs[c * kFontHeight + 2], 0) << c;
        EXPECT_NE(kFontGlyphs[c * kFontHeight + 10], 0) << c;
        EXPECT_EQ(kFontGlyphs[c * kFontHeight + 1] | kFontGlyphs[c * kFontHeight + 11], 0) << c;
    }
}

TEST(ArtworkTest, CapitalAHasAPointedTop) {
    // Columns from the leftmost to the rightmost set pixel of a row of 'A'.
    const auto extent = [](int row) {
        int first = -1, last = -1;
        for (int k = 0; k < kFontGlyphWidth; ++k) {
            if (GlyphBit('A', row, k)) {
                first = first < 0 ? k : first;
                last = k;
            }
        }
        return first < 0 ? 0 : last - first + 1;
    };
    EXPECT_GE(extent(2), 1);
    EXPECT_LE(extent(2), 3);
    EXPECT_GE(extent(5), extent(2) + 3);  // the sides spread out below the point
}

// ---- The title picture ------------------------------------------------------------------

struct Decoded {
    int result = 0;
    bool readOutside = false;   // the decoder looked at a pixel outside the picture
    bool wroteOutside = false;  // a command painted outside the picture
    int invalidCommands = 0;
    std::vector<uint8_t> pixels;
};

// A plain decoder that follows the format's rules step by step on a picture-sized screen
// drawn at (0, 0): every pixel starts as 255 and each command paints the next 255 pixels.
Decoded DecodeVfx(int width, int height, const std::vector<uint8_t>& data) {
    Decoded out;
    out.pixels.assign(static_cast<size_t>(width) * height, 255);
    const auto get = [&](int x, int y) {
        if (x >= width || y >= height) {
            out.readOutside = true;
            return -1;
        }
        return int{out.pixels[y * width + x]};
    };
    const auto fill = [&](int x0, int y0, int w, int h, uint8_t colour) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                if (x >= width || y >= height) {
                    out.wroteOutside = true;
                } else {
                    out.pixels[y * width + x] = colour;
                }
            }
        }
    };
    int cx = 0, cy = 0;
    size_t i = 0;
    while (i < data.size()) {
        const int here = get(cx, cy);
        if (here < 0) {
            return out;  // a real decoder would wander off the picture here
        }
        if (here != 255) {
            ++cx;
        } else {
            const int kind = data[i] >> 6, n = data[i] & 0x3F;
            const auto operand = [&](size_t k) { return k < data.size() ? data[k] : uint8_t{0}; };
            if (kind == 0 && n == 0) {
                out.result = 1;
                return out;
            }
            if (kind == 0) {
                for (int k = 0; k < n; ++k) {
                    fill(cx, cy, 1, 1, operand(i + 1 + k));
                    ++cx;
                    for (;;) {
                        if (cx >= width) {
                            cx = 0;
                            ++cy;
                        }
                        if (cy >= height) {
                            return out;
                        }
                        if (get(cx, cy) == 255) {
                            break;
                        }
                        ++cx;
                    }
                }
                i += 1 + n;
            } else if (kind == 1) {
                fill(cx, cy, n, operand(i + 1), operand(i + 2));
                cx += n;
                i += 3;
            } else if (kind == 3) {
                fill(cx, cy, n, 1, operand(i + 1));
                cx += n;
                i += 2;
            } else {
                ++out.invalidCommands;
                i += 1;
            }
        }
        if (cx >= width) {
            cx = 0;
            ++cy;
        }
    }
    return out;
}

TEST(ArtworkTest, ReferenceDecoderFollowsTheTwoByTwoExample) {
    const Decoded d = DecodeVfx(2, 2, {0x41, 0x02, 0x07, 0xC1, 0x05, 0x00});
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{7, 5, 7, 255}));
    EXPECT_FALSE(d.readOutside || d.wroteOutside);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

TEST(ArtworkTest, TitlePictureDecodesToItsSource) {
    const std::vector<uint8_t> vfx = ReadFile(TREVIK_BINARY_DIR "/trevik30.vfx");
    const std::vector<uint8_t> source = ReadFile(TREVIK_BINARY_DIR "/tools/title_source.dump");
    ASSERT_GE(vfx.size(), 7u) << "the build makes trevik30.vfx beside the binary";
    ASSERT_GE(source.size(), 6u);

    const uint16_t width = Word(vfx, 0), height = Word(vfx, 2), length = Word(vfx, 4);
    const uint8_t colours = vfx[6];
    // The program enlarges the top left 252 x 240 of the picture.
    EXPECT_GE(width, 252);
    EXPECT_GE(height, 240);
    EXPECT_LE(length, 65500);
    ASSERT_EQ(vfx.size(), 7u + 3u * colours + length);
    ASSERT_EQ(Word(source, 0), width);
    ASSERT_EQ(Word(source, 2), height);
    ASSERT_EQ(Word(source, 4), colours);
    ASSERT_EQ(source.size(), 6u + 3u * colours + size_t{width} * height);

    EXPECT_TRUE(std::equal(vfx.begin() + 7, vfx.begin() + 7 + 3 * colours, source.begin() + 6));
    for (size_t k = 7; k < 7u + 3u * colours; ++k) {
        ASSERT_LT(vfx[k], 64) << "palette byte " << k - 7;
    }

    const std::vector<uint8_t> data(vfx.begin() + 7 + 3 * colours, vfx.end());
    EXPECT_EQ(data.back(), 0x00) << "the stream ends with the end command";
    const Decoded d = DecodeVfx(width, height, data);
    EXPECT_FALSE(d.readOutside);
    EXPECT_FALSE(d.wroteOutside);
    EXPECT_EQ(d.invalidCommands, 0);
    // The last pixel is a literal, after which the decoder stops at the bottom row.
    EXPECT_EQ(d.result, 0);
    const std::vector<uint8_t> expected(source.begin() + 6 + 3 * colours, source.end());
    EXPECT_TRUE(d.pixels == expected) << "decoded picture differs from the source";
}

}  // namespace
