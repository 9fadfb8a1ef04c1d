#include "plot/history_plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plot/canvas.h"
#include "report/outside_text.h"

namespace plot {

namespace {

using canvas::kErrorRed;
using canvas::kGrid;
using canvas::kInk;
using canvas::kUnstableOrange;
using canvas::NiceStep;
using canvas::Rgb;
using canvas::SetColour;
using canvas::Text;

constexpr Rgb kRow = {0.95, 0.95, 0.95};
constexpr Rgb kSlowShade = {0.45, 0.45, 0.45};

// The margins: the rows' labels (a date and a mode) stand to the left.
constexpr double kLeft = 190;
constexpr double kRight = 24;
constexpr double kTop = 64;
constexpr double kBottom = 70;
// Rows no taller than this, however few runs there are; a bar keeps at least a pixel's width.
constexpr double kMaxRowHeight = 40;
constexpr double kMinBarWidth = 1;

// A tick's label: tenths of millions for the sectors of large discs, else whole thousands.
std::string SectorLabel(double value, double step) {
    char buffer[32];
    if (value == 0) {
        return "0";
    }
    if (step >= 1e5) {
        std::snprintf(buffer, sizeof buffer, "%.1fM", value / 1e6);
    } else if (step >= 1e3 && std::fmod(value, 1e3) == 0) {
        std::snprintf(buffer, sizeof buffer, "%.0fk", value / 1e3);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    }
    return buffer;
}

struct Style {
    Rgb colour;
    double alpha;
    // Slow and unstable bars fill the middle of a row, under the bad ones.
    double heightShare;
};

Style StyleOf(HistoryKind kind) {
    switch (kind) {
        case HistoryKind::Bad:
        case HistoryKind::Error:
            return {kErrorRed, 1.0, 0.7};
        case HistoryKind::Slow:
            return {kSlowShade, 0.45, 0.4};
        case HistoryKind::Unstable:
            return {kUnstableOrange, 0.55, 0.4};
    }
    return {kInk, 1.0, 0.5};
}

void DrawAll(cairo_t* cr, const std::string& title, uint64_t discSectors,
             const std::vector<HistoryRow>& rows, Size size) {
    SetColour(cr, kInk);
    Text(cr, kLeft, 30, report::OutsideText(title), 16, 0, true);

    uint64_t end = std::max<uint64_t>(discSectors, 1);
    for (const HistoryRow& row : rows) {
        for (const HistoryArea& a : row.areas) {
            end = std::max(end, a.first + a.sectors);
        }
    }
    const double x0 = kLeft;
    const double width = size.width - kLeft - kRight;
    const double y0 = kTop;
    const double fullHeight = size.height - kTop - kBottom;
    const size_t count = std::max<size_t>(rows.size(), 1);
    const double rowHeight = std::min(kMaxRowHeight, fullHeight / static_cast<double>(count));
    const double height = rowHeight * static_cast<double>(count);
    const auto X = [&](double sector) { return x0 + sector / static_cast<double>(end) * width; };

    cairo_set_line_width(cr, 1);
    const double step = NiceStep(static_cast<double>(end), 8);
    for (double v = 0; v <= static_cast<double>(end) + step / 1e6; v += step) {
        SetColour(cr, kGrid);
        cairo_move_to(cr, std::round(X(v)) + 0.5, y0);
        cairo_line_to(cr, std::round(X(v)) + 0.5, y0 + height + 5);
        cairo_stroke(cr);
        SetColour(cr, kInk);
        Text(cr, X(v), y0 + height + 18, SectorLabel(v, step), 11, 0.5);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // The oldest run at the top, as the history lists them.
        const double top = y0 + rowHeight * static_cast<double>(i);
        if (i % 2 == 0) {
            SetColour(cr, kRow);
            cairo_rectangle(cr, x0, top, width, rowHeight);
            cairo_fill(cr);
        }
        SetColour(cr, kInk);
        Text(cr, x0 - 8, top + rowHeight / 2 + 4, report::OutsideText(rows[i].label), 11, 1);
        // Slow and unstable first, so the red of an unreadable area stays on top.
        for (const bool red : {false, true}) {
            for (const HistoryArea& a : rows[i].areas) {
                const bool isRed = a.kind == HistoryKind::Bad || a.kind == HistoryKind::Error;
                if (isRed != red) {
                    continue;
                }
                const Style style = StyleOf(a.kind);
                const double barHeight = rowHeight * style.heightShare;
                const double left = X(static_cast<double>(a.first));
                const double w =
                    std::max(kMinBarWidth, X(static_cast<double>(a.first + a.sectors)) - left);
                SetColour(cr, style.colour, style.alpha);
                cairo_rectangle(cr, left, top + (rowHeight - barHeight) / 2, w, barHeight);
                cairo_fill(cr);
            }
        }
    }
    SetColour(cr, kInk);
    cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, width, height);
    cairo_stroke(cr);
    Text(cr, x0 + width / 2, y0 + height + 36, "sector", 12, 0.5);

    // The legend, under the axis.
    double x = x0;
    const double y = y0 + height + 56;
    for (const auto& [kind, name] : {std::pair{HistoryKind::Bad, "bad area / error zone"},
                                     std::pair{HistoryKind::Slow, "slow zone"},
                                     std::pair{HistoryKind::Unstable, "unstable zone"}}) {
        const Style style = StyleOf(kind);
        SetColour(cr, style.colour, style.alpha);
        cairo_rectangle(cr, x, y - 9, 18, 10);
        cairo_fill(cr);
        SetColour(cr, kInk);
        Text(cr, x + 24, y, name, 11);
        x += 190;
    }
}

}  // namespace

Size HistorySize(size_t rows) {
    constexpr double kMaxHeight = 4000;
    const double rowsHeight = kMaxRowHeight * static_cast<double>(std::max<size_t>(rows, 3));
    Size size;
    size.height = static_cast<int>(std::min(kMaxHeight, kTop + kBottom + rowsHeight));
    return size;
}

Drawn DrawHistory(const std::string& title, uint64_t discSectors,
                  const std::vector<HistoryRow>& rows, Format format, Size size) {
    return canvas::Render(format, size,
                          [&](cairo_t* cr) { DrawAll(cr, title, discSectors, rows, size); });
}

}  // namespace plot
