/*
 * Draws pixels, lines, circles, text and images into a block of memory instead of onto the screen,
 * except for ClearRect, which paints the screen itself. The public functions turn a shape, string
 * or image into pixels and row pieces, and a few private helpers cut these to the block: Plot for
 * single pixels, RowPiece for image rows, FlatCount for plain byte ranges. They share the
 * VirtualScreen pointer, the drawing colours and the text cursor, so colours and cursor must be
 * set before a call. Images record their last position in their own buffer, even when nothing is
 * drawn.
 */
#include "gfx/virtual_screen.h"

#include <cstdarg>
#include <cstring>
#include <utility>

#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/sprite.h"
#include "gfx/text.h"
#include "pc/services.h"

namespace {

// Held as signed 32-bit values so that coordinates left of or above the picture compare as
// negative instead of wrapping.
constexpr int32_t kWidth = kVirtualScreenWidth;
constexpr int32_t kRows = kVirtualScreenRows;
// Text starts a new line at this column, and wraps against the screen's width less this.
constexpr uint16_t kLineStartX = 3;
constexpr uint16_t kWrapMargin = 8;

inline bool Inside(int32_t x, int32_t y) {
    return x >= 0 && x < kWidth && y >= 0 && y < kRows;
}

inline void Plot(int32_t x, int32_t y, uint8_t colour) {
    // The test comes before the index is formed: (256, 0) would otherwise land on byte 256, the
    // first pixel of row 1.
    if (VirtualScreen != nullptr && Inside(x, y)) {
        VirtualScreen[y * kWidth + x] = colour;
    }
}

// Copies the part of a row of count pixels at (x, y) that lies inside the picture.
void RowPiece(int32_t x, int32_t y, const uint8_t* source, int32_t count) {
    if (VirtualScreen == nullptr || y < 0 || y >= kRows) {
        return;
    }
    int32_t skip = 0;
    if (x < 0) {
        // With x = -3 and count = 10, skip becomes 3 and end 7, so source bytes 3 to 9 go to
        // columns 0 to 6.
        skip = -x;
    }
    int32_t end = x + count;
    if (end > kWidth) {
        end = kWidth;
    }
    // Catches a row wholly left or right of the picture; past this point the length is positive,
    // which the cast to size_t relies on.
    if (x + skip >= end) {
        return;
    }
    std::memcpy(VirtualScreen + y * kWidth + x + skip, source + skip,
                static_cast<size_t>(end - x - skip));
}

// The flat range [offset, offset + count) of the block, cut at its end.
uint32_t FlatCount(uint32_t offset, uint16_t count) {
    if (VirtualScreen == nullptr || offset >= kVirtualScreenBytes) {
        return 0;
    }
    // An offset of 51,190 in the 51,200 bytes leaves room for 10, whatever count asks.
    const uint32_t room = kVirtualScreenBytes - offset;
    return count < room ? count : room;
}

void Glyph(uint8_t code, bool opaque) {
    // The wrap is tested before drawing, so a glyph that passes the limit only moves the cursor,
    // and the next one starts the new line. The limit comes from the screen and not from this
    // picture, so where the screen is wider, glyphs beyond the picture's right edge advance the
    // cursor but leave no pixels.
    if (TextX > static_cast<uint16_t>(ScreenWidth - kWrapMargin)) {
        TextX = kLineStartX;
        TextY = static_cast<uint16_t>(TextY + FontHeight);
    }
    const uint32_t first = uint32_t{code} * FontHeight;
    for (uint8_t r = 0; r < FontHeight; ++r) {
        const uint32_t at = first + r;
        // Rows beyond the end of the font table count as blank, so a high code cannot read past
        // it.
        const uint8_t bits = at < kFontRowBytes ? FontRows[at] : 0;
        for (uint8_t k = 0; k < GlyphWidth; ++k) {
            // A font row holds eight pixels, the leftmost in the top bit; columns from the ninth
            // on are background, painted only in the opaque form.
            const bool set = k < 8 && (bits & (0x80 >> k)) != 0;
            if (set || opaque) {
                Plot(int32_t{TextX} + k, int32_t{TextY} + r, set ? DrawColor : TextBackColor);
            }
        }
    }
    TextX = static_cast<uint16_t>(TextX + GlyphWidth + CharSpacing);
}

// The zoomed puts: each source row of frame 0 with its pixels repeated zoomX times at row
// y + (zoomY x i, taken in 8 bits), then copied to the zoomY - 1 rows below it.
template <bool masked>
void Zoomed(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    buffer.X = x;
    buffer.Y = y;
    if (VirtualScreen == nullptr || buffer.Pixels == nullptr) {
        return;
    }
    // Only the low bytes of the size are used for counting, while the step between source rows
    // keeps the full Width: a buffer 300 wide shows 44 pixels of each row.
    const auto width = static_cast<uint8_t>(buffer.Width);
    const auto rows = static_cast<uint8_t>(buffer.Height);
    const int32_t span = int32_t{width} * zoomX;
    for (uint8_t i = 0; i < rows; ++i) {
        // The offset wraps at 256: with zoomY = 4, source row 64 is placed at y again.
        const int32_t top = y + static_cast<uint8_t>(zoomY * i);
        const uint8_t* source = buffer.Pixels + uint32_t{i} * buffer.Width;
        int32_t column = x;
        for (uint8_t j = 0; j < width; ++j) {
            for (uint8_t k = 0; k < zoomX; ++k, ++column) {
                if (!masked || source[j] != 0) {
                    Plot(column, top, source[j]);
                }
            }
        }
        // The pointer below may be formed only for a first row that starts inside the picture.
        if (top >= kRows || x >= kWidth) {
            continue;
        }
        // The rows below are copied from the picture, not from the source, so a masked image also
        // carries down whatever stood behind its zero pixels in the first row.
        const uint8_t* first = VirtualScreen + top * kWidth + x;
        for (uint8_t k = 1; k < zoomY; ++k) {
            // The copy reads the first row inside the picture only.
            const int32_t room = kWidth - x;
            RowPiece(x, top + k, first, span < room ? span : room);
        }
    }
}

}  // namespace

void ClearRect(const Rect& rect) {
    const uint8_t kept = DrawColor;
    // FillBox paints in DrawColor, so the background colour is lent to it and the caller's colour
    // put back.
    DrawColor = TextBackColor;
    FillBox(rect.x, rect.y, rect.width, rect.height);
    DrawColor = kept;
}

void VirtualClear(uint8_t colour) {
    if (VirtualScreen != nullptr) {
        std::memset(VirtualScreen, colour, kVirtualScreenBytes);
    }
}

void VirtualPutPixel(uint16_t x, uint16_t y) {
    Plot(x, y, DrawColor);
}

uint8_t VirtualGetPixel(uint16_t x, uint16_t y) {
    if (VirtualScreen == nullptr || !Inside(x, y)) {
        return 0;
    }
    return VirtualScreen[y * kWidth + x];
}

void VirtualPutRow(uint16_t x, uint8_t y, const uint8_t* source, uint16_t count) {
    // The offset is flat, so a row that passes column 255 goes on at the start of the next: x =
    // 250 with count = 10 fills columns 250 to 255, then 0 to 3 of row y + 1.
    const uint32_t offset = x + uint32_t{kVirtualScreenWidth} * y;
    const uint32_t n = FlatCount(offset, count);
    if (n > 0) {
        std::memcpy(VirtualScreen + offset, source, n);
    }
}

void VirtualGetRow(uint16_t x, uint8_t y, uint8_t* destination, uint16_t count) {
    const uint32_t offset = x + uint32_t{kVirtualScreenWidth} * y;
    // Bytes that the block cannot supply are left as they were in destination.
    const uint32_t n = FlatCount(offset, count);
    if (n > 0) {
        std::memcpy(destination, VirtualScreen + offset, n);
    }
}

void VirtualHLine(uint16_t x, uint16_t y, uint16_t length) {
    if (VirtualScreen == nullptr || y >= kRows || x >= kWidth) {
        return;
    }
    // The guard above keeps room between 1 and 256. A length of 0 paints nothing here, whereas
    // VirtualVLine paints one pixel for it.
    const auto room = static_cast<uint16_t>(kWidth - x);
    std::memset(VirtualScreen + y * kWidth + x, DrawColor, length < room ? length : room);
}

void VirtualVLine(uint16_t x, uint16_t y, uint16_t length) {
    if (x >= kWidth || y >= kRows) {
        return;
    }
    // Rows y to y + length, both included.
    for (int32_t row = y; row <= int32_t{y} + length && row < kRows; ++row) {
        Plot(x, row, DrawColor);
    }
}

void VirtualLineRel(uint16_t x, uint16_t y, int16_t dx, int16_t dy) {
    // A zero distance gets step -1, which has no effect: that axis becomes the minor one and its
    // error stays negative.
    int16_t sx = dx > 0 ? 1 : -1;
    int16_t sy = dy > 0 ? 1 : -1;
    // The negation is done in int, so -32768 gives 32768, which fits the unsigned type.
    auto ax = static_cast<uint16_t>(dx < 0 ? -dx : dx);
    auto ay = static_cast<uint16_t>(dy < 0 ? -dy : dy);
    uint16_t a = x;
    uint16_t b = y;
    // After the swap, a is the coordinate that moves at each step, whichever axis that is, and ay
    // is at most ax.
    const bool steep = ay > ax;
    if (steep) {
        std::swap(a, b);
        std::swap(ax, ay);
        std::swap(sx, sy);
    }
    // The doubled error of the minor axis. For dx = 5 and dy = 2 it starts at -1 and the loop
    // plots rows y, y, y + 1, y + 1, y + 2; the end point, also on y + 2, is added after it.
    int32_t e = 2 * ay - ax;
    for (uint16_t i = 0; i < ax; ++i) {
        const uint16_t px = steep ? b : a;
        const uint16_t py = steep ? a : b;
        // The line ends at its first point outside, the coordinates taken unsigned.
        if (px >= kWidth || py >= kRows) {
            // This also skips the end point, so a line that leaves the picture does not resume.
            return;
        }
        Plot(px, py, DrawColor);
        while (e >= 0) {
            b = static_cast<uint16_t>(b + sy);
            e -= 2 * ax;
        }
        a = static_cast<uint16_t>(a + sx);
        e += 2 * ay;
    }
    Plot(static_cast<uint16_t>(x + dx), static_cast<uint16_t>(y + dy), DrawColor);
}

namespace {

// The stepping of the screen's circles, both halves drawn at each step: draw(u, row) for
// the rows cy + v and cy - v, then end(u) once on the centre row with the final u.
template <typename DrawFn>
void VirtualCircleSteps(uint16_t cy, uint16_t r, DrawFn draw) {
    // Half-width u grows while height v shrinks, steered by the error d. For r = 2 the calls get
    // (u, v) = (0, 2), (1, 2), (2, 1) and last (2, 0); with r = 0 only the centre row is drawn.
    int32_t u = 0;
    int32_t v = r;
    int32_t d = 2 * (1 - v);
    while (v > 0) {
        draw(u, int32_t{cy} + v);
        draw(u, int32_t{cy} - v);
        if (d + v > 0) {
            --v;
            d -= 3 * v - 1;
        }
        if (u > d) {
            ++u;
            d += 2 * u + 1;
        }
    }
    draw(u, int32_t{cy});
}

}  // namespace

void VirtualCircle(uint16_t cx, uint16_t cy, uint16_t r) {
    VirtualCircleSteps(cy, r, [cx](int32_t u, int32_t row) {
        Plot(int32_t{cx} + u, row, DrawColor);
        Plot(int32_t{cx} - u, row, DrawColor);
    });
}

void VirtualFilledCircle(uint16_t cx, uint16_t cy, uint16_t r) {
    VirtualCircleSteps(cy, r, [cx](int32_t u, int32_t row) {
        // The right end is excluded, so a half-width u paints 2u pixels and a step with u = 0
        // none.
        for (int32_t column = int32_t{cx} - u; column < int32_t{cx} + u; ++column) {
            Plot(column, row, DrawColor);
        }
    });
}

void VirtualDrawChar(uint8_t code) {
    Glyph(code, false);
}

void VirtualDrawCharOpaque(uint8_t code) {
    Glyph(code, true);
}

void VirtualPrintString(const char* text) {
    // The length is taken in 8 bits, as the screen's text takes it.
    const auto length = static_cast<uint8_t>(std::strlen(text));
    // A text of 300 characters therefore prints its first 44.
    for (uint8_t i = 0; i < length; ++i) {
        const auto code = static_cast<uint8_t>(text[i]);
        if (TextOpaque != 0) {
            VirtualDrawCharOpaque(code);
        } else {
            VirtualDrawChar(code);
        }
    }
}

int VirtualPrintAt(uint16_t x, uint16_t y, const char* format, ...) {
    char buffer[kPrintBufferBytes];
    va_list args;
    va_start(args, format);
    const int wanted = pc::VFormatText(buffer, kPrintBufferBytes, format, args);
    va_end(args);
    // A failed format prints nothing, yet the cursor still moves to (x, y) and the negative result
    // is returned.
    if (wanted < 0) {
        buffer[0] = '\0';
    }
    TextX = x;
    TextY = y;
    VirtualPrintString(buffer);
    // A text cut to the buffer reports the characters that fit, not the length it would have
    // needed.
    const int kept = kPrintBufferBytes - 1;
    return wanted > kept ? kept : wanted;
}

namespace {

// Height rows of a frame, each shifted left by slant pixels from the row above. Rows move
// in 16-bit words, so an odd Width leaves the last pixel of each row out.
void FrameRowsTo(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer, int32_t slant) {
    buffer.X = x;
    buffer.Y = y;
    if (!HasFrame(frame, buffer)) {
        return;
    }
    const uint8_t* source = buffer.Pixels + FrameOffset(frame, buffer);
    const int32_t count = buffer.Width & ~1;
    for (int32_t r = 0; r < buffer.Height; ++r, source += buffer.Width) {
        // With slant 1 and x = 10, row 3 starts at column 7; the signed column lets rows leaning
        // past the left edge be cut there rather than wrap.
        RowPiece(int32_t{x} - slant * r, int32_t{y} + r, source, count);
    }
}

}  // namespace

void VirtualPutFrame(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    FrameRowsTo(frame, x, y, buffer, 0);
}

void VirtualPutFrameSlanted(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    FrameRowsTo(frame, x, y, buffer, 1);
}

void VirtualPutSprite(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    if (!HasFrame(frame, buffer)) {
        buffer.X = x;
        buffer.Y = y;
        return;
    }
    // The run list is kept in the buffer and rebuilt only for another frame or when it is empty.
    // Pixels changed under the same frame number are thus drawn with the old runs unless RunCount
    // is 0. CurrentFrame is set first because BuildRuns is given only the buffer.
    if (frame != buffer.CurrentFrame || buffer.RunCount == 0) {
        buffer.CurrentFrame = frame;
        BuildRuns(buffer);
    }
    buffer.X = x;
    buffer.Y = y;
    const auto width = static_cast<uint8_t>(buffer.Width);
    const uint8_t* source = buffer.Pixels + FrameOffset(frame, buffer);
    const uint8_t* run = buffer.Runs;
    const uint8_t* const runsEnd = buffer.Runs + 2 * buffer.RunCount;
    int32_t column = 0;
    int32_t row = 0;
    for (; run < runsEnd && row < buffer.Height; run += 2) {
        // Each run is a pair, a length and then a kind. Transparent runs still advance source and
        // column, which keeps later runs in place.
        const uint8_t length = run[0];
        if (run[1] != kRunTransparent) {
            RowPiece(int32_t{x} + column, int32_t{y} + row, source, length);
        }
        source += length;
        column += length;
        // The column goes back to 0 without carrying a remainder, so runs have to break at row
        // ends: a row 16 wide may be 5 + 11 but not 10 + 10.
        if (column >= width) {
            column = 0;
            ++row;
        }
    }
}

void VirtualPutZoomed(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    Zoomed<false>(zoomX, zoomY, x, y, buffer);
}

void VirtualPutZoomedMasked(uint8_t zoomX, uint8_t zoomY, uint16_t x, uint16_t y,
                            ImageBuffer& buffer) {
    Zoomed<true>(zoomX, zoomY, x, y, buffer);
}

void VirtualPutShrunk(uint8_t factor, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    buffer.X = x;
    buffer.Y = y;
    if (factor == 0 || buffer.Pixels == nullptr) {
        return;
    }
    const uint8_t rows = static_cast<uint8_t>(buffer.FrameRows / factor);
    // Division drops the remainder: 17 columns at factor 4 give 4, taken from source columns 0, 4,
    // 8 and 12. The pixels between are skipped, not averaged, and zeros are copied like other
    // colours.
    const uint8_t columns = static_cast<uint8_t>(static_cast<uint8_t>(buffer.Width) / factor);
    for (uint8_t i = 0; i < rows; ++i) {
        const uint8_t* source = buffer.Pixels + uint32_t{factor} * i * buffer.Width;
        for (uint8_t j = 0; j < columns; ++j) {
            Plot(int32_t{x} + j, int32_t{y} + i, source[uint32_t{factor} * j]);
        }
    }
}
