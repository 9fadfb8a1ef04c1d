/*
 * Copies diamond-shaped areas of the screen into an image buffer and draws them back, whole or as
 * a top, bottom, left or right half. Both directions share one row walk, which turns a frame's
 * packed bytes into horizontal runs and hands each run to a clipped row transfer. GetDiamond sets
 * up a buffer with a single frame, and GrabDiamond refills a frame of an existing buffer.
 */
#include "gfx/diamond.h"

#include "gfx/message.h"
#include "gfx/screen.h"
#include "gfx/screen_rows.h"
#include "gfx/sprite.h"
#include "pc/services.h"

namespace {

enum class Half : uint8_t { Both, Top, Bottom };
enum class Part : uint8_t { Whole, Left, Right };

// Bytes of the upper half: the rows 2, 6, ..., 4 (d / 2) - 2 add up to 2 (d / 2)^2, which is
// d^2 / 2 for every even d. The lower half starts there also for an odd d, whose shape has
// d - 1 rows.
uint32_t HalfBytes(uint8_t d) {
    const uint32_t n = d / 2;
    // For d = 6, n is 3 and the rows 2 + 6 + 10 give 18 bytes, half of the 36 in a frame.
    return 2 * n * n;
}

// The walk over the diamond's rows: transfer(offset into the block, row length, column, row)
// for the upper half (j up) and the lower half (j down), each half when asked for.
template <typename TransferFn>
void Walk(uint32_t offset, uint8_t d, int32_t x, int32_t y, Half half, TransferFn transfer) {
    const int32_t n = d / 2;
    // The first row walked lands on y whichever half is asked for, so for Bottom alone y is the
    // widest row and offset must already point past the upper half.
    int32_t row = y;
    if (half != Half::Bottom) {
        for (int32_t j = 0; j < n; ++j, ++row) {
            // With x = 10 and d = 6 the runs start at columns 10, 8 and 6 with lengths 2, 6 and
            // 10. Columns are signed because x - 2j can fall left of the screen.
            transfer(offset, static_cast<uint16_t>(4 * j + 2), x - 2 * j, row);
            offset += static_cast<uint32_t>(4 * j + 2);
        }
    }
    if (half != Half::Top) {
        // Starts again at n - 1, so the widest row occurs twice.
        for (int32_t j = n - 1; j >= 0; --j, ++row) {
            transfer(offset, static_cast<uint16_t>(4 * j + 2), x - 2 * j, row);
            offset += static_cast<uint32_t>(4 * j + 2);
        }
    }
}

// Whether the buffer's block holds frame of a d x d diamond.
bool HoldsFrame(const ImageBuffer& buffer, uint8_t frame, uint8_t d) {
    const uint32_t block = uint32_t{buffer.Width} * buffer.FrameRows * buffer.FrameCount;
    // Measures against the whole block in bytes, widened to 32 bits before multiplying.
    return buffer.Pixels != nullptr && (uint32_t{frame} + 1) * d * d <= block;
}

void Capture(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    const uint8_t d = buffer.FrameRows;
    if (!HoldsFrame(buffer, frame, d)) {
        return;
    }
    uint8_t* pixels = buffer.Pixels;
    Walk(uint32_t{frame} * d * d, d, x, y, Half::Both,
         [pixels](uint32_t o, uint16_t length, int32_t column, int32_t row) {
             GetRowClipped(pixels + o, column, row, length);
         });
}

void Put(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer, Half half, Part part) {
    // Position and dirty flag are set even when the frame is not held and nothing gets drawn.
    buffer.X = x;
    buffer.Y = y;
    ScreenDirty = 1;
    const uint8_t d = buffer.FrameRows;
    if (!HoldsFrame(buffer, frame, d)) {
        return;
    }
    uint32_t start = uint32_t{frame} * d * d;
    if (half == Half::Bottom) {
        start += HalfBytes(d);
    }
    const uint8_t* pixels = buffer.Pixels;
    Walk(start, d, x, y, half,
         [pixels, part, x](uint32_t o, uint16_t length, int32_t column, int32_t row) {
             // A length of 4j + 2 is always even, so both sides get 2j + 1 pixels.
             const auto halfLength = static_cast<uint16_t>(length / 2);
             switch (part) {
                 case Part::Whole:
                     PutRowClipped(column, row, pixels + o, length);
                     break;
                 case Part::Left:
                     PutRowClipped(column, row, pixels + o, halfLength);
                     break;
                 case Part::Right:
                     // The right side starts at x + 1 in every row: with x = 10, a row of 10
                     // pixels splits into columns 6 to 10 and 11 to 15.
                     PutRowClipped(int32_t{x} + 1, row, pixels + o + halfLength, halfLength);
                     break;
             }
         });
}

}  // namespace

void GetDiamond(uint16_t x, uint16_t y, uint8_t d, ImageBuffer& buffer) {
    const uint32_t bytes = uint32_t{d} * d;
    // A size of zero still requests one byte, so a null result means only that memory ran out.
    auto* block = static_cast<uint8_t*>(pc::FarMalloc(bytes > 0 ? bytes : 1));
    if (block == nullptr) {
        ShowMessageBox("No memory to buffer", kBoxFatal);
        return;
    }
    buffer.Pixels = block;
    buffer.Width = d;
    buffer.FrameRows = d;
    buffer.Height = d;
    buffer.CurrentFrame = 0;
    buffer.FrameCount = 1;
    buffer.RunCount = 0;
    buffer.Runs = nullptr;
    buffer.X = x;
    buffer.Y = y;
    // Must come last, since Capture takes the size and the block limit from the fields set above.
    Capture(0, x, y, buffer);
}

void GrabDiamond(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    if (frame >= buffer.FrameCount) {
        ShowMessageBox("Not enough planes...", kBoxError);
        return;
    }
    Capture(frame, x, y, buffer);
    buffer.X = x;
    buffer.Y = y;
    // Runs built from the current frame's old pixels no longer match after the grab; grabbing
    // another frame leaves them valid.
    if (frame == buffer.CurrentFrame) {
        FreeRuns(buffer);
    }
}

void PutDiamond(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    Put(frame, x, y, buffer, Half::Both, Part::Whole);
}

void PutDiamondTop(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    Put(frame, x, y, buffer, Half::Top, Part::Whole);
}

void PutDiamondBottom(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    // To complete a top half drawn at y, pass y + d / 2 here.
    Put(frame, x, y, buffer, Half::Bottom, Part::Whole);
}

void PutDiamondLeft(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    Put(frame, x, y, buffer, Half::Both, Part::Left);
}

void PutDiamondRight(uint8_t frame, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    Put(frame, x, y, buffer, Half::Both, Part::Right);
}
