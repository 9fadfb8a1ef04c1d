#pragma once
// What the plots of one run and of two runs compared draw with: the colours, the text, the
// axes with their ticks, a legend, a curve (decimated when long), the read test's position and
// rate axes, and the one place that makes a cairo surface of a format and turns it into a file.

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "plot/plot.h"

namespace plot::canvas {

struct Rgb {
    double r, g, b;
};

// One colour per pass, in the order the passes ran; the marks of faults are red and orange.
constexpr Rgb kPassColours[] = {
    {0.12, 0.47, 0.71}, {0.17, 0.63, 0.17}, {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29}};
constexpr Rgb kInk = {0.10, 0.10, 0.10};
constexpr Rgb kGrid = {0.85, 0.85, 0.85};
constexpr Rgb kErrorRed = {0.84, 0.15, 0.16};
constexpr Rgb kUnstableOrange = {1.00, 0.50, 0.05};
constexpr Rgb kBar = {0.12, 0.47, 0.71};
constexpr Rgb kRate = {0.12, 0.47, 0.71};
constexpr Rgb kNotTried = {0.55, 0.55, 0.55};
constexpr Rgb kLayerBreak = {0.35, 0.20, 0.60};

// The margins of the plot's area.
constexpr double kLeft = 80;
constexpr double kRight = 24;
constexpr double kTop = 72;
constexpr double kBottom = 70;
// The read plot's second axis, KB/s, stands to the right of its area.
constexpr double kReadRight = 80;

struct Area {
    double x, y, w, h;
};

void SetColour(cairo_t* cr, Rgb c, double alpha = 1.0);

// text at (x, y) on its baseline; alignX 0 puts its start there, 0.5 its middle, 1 its end.
void Text(cairo_t* cr, double x, double y, const std::string& text, double size, double alignX = 0,
          bool bold = false);

// A bar's label under the axes' area, slanted down from (x, y) so that long names fit.
void SlantedLabel(cairo_t* cr, double x, double y, const std::string& text);

// A step of 1, 2 or 5 times a power of ten that cuts range into about ticks parts.
double NiceStep(double range, int ticks);

// A tick's label: whole numbers, with k and M for the sectors of large discs.
std::string TickLabel(double value, double step);

// The plot's axes: value ranges and the area they fill.
struct Axes {
    Area area;
    double xFrom, xTo, yFrom, yTo;
    double X(double x) const { return area.x + (x - xFrom) / (xTo - xFrom) * area.w; }
    double Y(double y) const { return area.y + area.h - (y - yFrom) / (yTo - yFrom) * area.h; }
};

// The grid, the frame, the ticks and the axes' labels.
void DrawAxes(cairo_t* cr, const Axes& a, const std::string& xLabel, const std::string& yLabel,
              bool xTicks = true);

// A text of the report on one line: its runs of blanks (the screen's padding) made one.
std::string OneLine(const std::string& text);

struct Legend {
    std::string name;
    Rgb colour;
    double alpha;
};

void DrawLegend(cairo_t* cr, const std::vector<Legend>& items, double x, double y);

// A curve of points clipped to the axes' area: a line for points in rising x, dots for points
// in no order, and a long curve as its range and mean per pixel column; width is the line's.
void DrawCurve(cairo_t* cr, const Axes& a, const std::vector<Point>& points, Rgb colour,
               double width = 1.5);

// A surface step's time in milliseconds: its microseconds, else its clock's hundredths.
double StepMs(const report::Step& s);

// Each step that ended in a read error: a red cross at its time, kept inside the axes' area.
void DrawErrorCrosses(cairo_t* cr, const Axes& a, const std::vector<report::Step>& steps);

// A read disc's identity: its medium and its size.
std::string ReadDisc(const report::RunReport& r);

// The disc as a plot's title names it: the title of its disc panel; for the read test its
// volume title, medium and size; empty when the report gives none.
std::string DiscName(const report::RunReport& r);

// The medium's 1x in bytes a second: the report's medium, else what the read's curve gives,
// else a CD's.
double BytesPerX(const report::RunReport& r);

// A sector's position in GB (10^9 bytes).
double Gb(uint64_t sector);

// The read plot's axes: the rate in x on the left, the same in KB/s on the right, the
// position in GB below.
void DrawReadAxes(cairo_t* cr, const Axes& a, double bytesPerX);

// A dual-layer disc's layer break: a dashed line across the area at its position.
void DrawLayerBreak(cairo_t* cr, const Axes& a, uint64_t sector);

// One drawing on a white page of size, as a file of format.
Drawn Render(Format format, Size size, const std::function<void(cairo_t*)>& draw);

}  // namespace plot::canvas
