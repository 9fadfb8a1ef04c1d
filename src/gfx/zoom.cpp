#include "gfx/zoom.h"

#include "gfx/blit.h"
#include "gfx/draw.h"
#include "gfx/filter.h"
#include "gfx/screen.h"

void PutScaled(uint8_t factor, uint16_t x, uint16_t y, ImageBuffer& buffer) {
    PutZoomed(factor, factor, x, y, buffer);
}

namespace {

enum : uint8_t { kCornerPass = 1, kCrossingPass = 2, kBlendPass = 3 };

// The pixels of one frame, with the picture's edge pixels standing in for those beyond it.
struct FrameView {
    const uint8_t* pixels;
    int32_t width;
    int32_t rows;
    uint8_t At(int32_t r, int32_t c) const {
        r = r < 0 ? 0 : (r >= rows ? rows - 1 : r);
        c = c < 0 ? 0 : (c >= width ? width - 1 : c);
        return pixels[r * width + c];
    }
};

}  // namespace

void PutEdgeZoom(uint16_t x, uint16_t y, ImageBuffer& buffer) {
    PutZoomed(2, 2, x, y, buffer);
    const uint8_t frame = buffer.CurrentFrame;
    if (buffer.Pixels == nullptr || buffer.Width == 0 || buffer.Height == 0 ||
        (buffer.FrameCount > 0 && frame >= buffer.FrameCount)) {
        return;
    }
    const FrameView v{buffer.Pixels + FrameOffset(frame, buffer), buffer.Width, buffer.Height};
    const bool blend = EdgeZoomLevel >= kBlendPass && SmoothFilter.Filter1 != nullptr &&
                       SmoothFilter.Filter2 != nullptr;
    const uint8_t kept = DrawColor;
    for (int32_t r = 0; r < v.rows; ++r) {
        for (int32_t c = 0; c < v.width; ++c) {
            const uint8_t e = v.At(r, c);
            const uint8_t above = v.At(r - 1, c);
            const uint8_t below = v.At(r + 1, c);
            const uint8_t left = v.At(r, c - 1);
            const uint8_t right = v.At(r, c + 1);
            // A stair step: two neighbours of one colour meet at a corner of the pixel, and
            // the picture is not a straight edge or a single line there.
            if (above == below || left == right) {
                continue;
            }
            struct Corner {
                bool step;
                uint8_t colour;
                uint8_t diagonal;
                int32_t dx;
                int32_t dy;
            };
            const Corner corners[4] = {
                {left == above, left, v.At(r - 1, c - 1), 0, 0},
                {above == right, right, v.At(r - 1, c + 1), 1, 0},
                {left == below, left, v.At(r + 1, c - 1), 0, 1},
                {below == right, right, v.At(r + 1, c + 1), 1, 1},
            };
            for (const Corner& k : corners) {
                if (!k.step || EdgeZoomLevel < kCornerPass) {
                    continue;
                }
                // Where a diagonal line of the pixel's own colour crosses the step, the
                // corner stays, so that the line is not cut.
                if (EdgeZoomLevel >= kCrossingPass && k.diagonal == e) {
                    continue;
                }
                DrawColor = blend ? FilterColour(e, k.colour) : k.colour;
                PutPixel(static_cast<uint16_t>(x + 2 * c + k.dx),
                         static_cast<uint16_t>(y + 2 * r + k.dy));
            }
        }
    }
    DrawColor = kept;
    ScreenDirty = 1;
}
