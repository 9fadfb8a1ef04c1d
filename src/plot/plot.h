#pragma once
// The run's plot, drawn with cairo from the report model alone: for the surface tests each
// pass's step times against the sector with the error steps and the zones marked, for the
// hardware test its access times, transfer rates and spindle steps. The same drawing goes to
// a PNG, an SVG or a PDF, chosen by the file's extension.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/run_report.h"

namespace plot {

enum class Format { Png, Svg, Pdf };

// The format a file's extension names (".png", ".svg", ".pdf", in any case), or nothing.
std::optional<Format> FormatOf(std::string_view path);

// The picture's size: pixels for a PNG, points for an SVG or a PDF.
struct Size {
    int width = 1200;
    int height = 640;
};

struct Drawn {
    std::string bytes;  // the whole file
    std::string error;  // empty when drawn
};

// The report's plot as a file of format.
Drawn Draw(const report::RunReport& report, Format format, Size size = {});

// One point of a curve: a step's first sector and its time.
struct Point {
    double x = 0;
    double y = 0;
};

// What one pixel column of a long curve holds: the least, the greatest and the mean of the
// points that fall in it (count 0: none).
struct Column {
    double min = 0;
    double max = 0;
    double mean = 0;
    uint32_t count = 0;
};

// The points shared out over columns equal columns from xFrom to xTo; a point outside the
// range goes to the nearest end column.
std::vector<Column> Decimate(std::span<const Point> points, double xFrom, double xTo, int columns);

}  // namespace plot
