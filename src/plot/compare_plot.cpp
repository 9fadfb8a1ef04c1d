#include "plot/compare_plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "plot/canvas.h"

namespace plot {

namespace {

using namespace canvas;

// The first run lighter and wider, drawn first, so that where both runs give the same figure
// B's line runs inside A's.
constexpr Rgb kRunA = {0.45, 0.76, 0.45};
constexpr Rgb kRunB = {0.12, 0.47, 0.71};
constexpr double kWidthA = 4;
constexpr double kWidthB = 1.5;
// What B found that A did not: a mark as strong as the single plot's bad area; what B holds as
// A did, the single plot's paler shade.
constexpr double kNewAlpha = 0.85;
constexpr double kSameBadAlpha = 0.35;
constexpr double kSameErrorAlpha = 0.22;
constexpr double kSameUnstableAlpha = 0.28;
// A mark of a few sectors on a disc of millions is still seen.
constexpr double kNewMinWidth = 3;
constexpr double kOutlineMinWidth = 9;

// A stretch of sectors and how the plot's x reads it (a sector, or a position in GB).
struct Stretch {
    uint64_t first = 0;
    uint64_t sectors = 0;
};
using Position = double (*)(uint64_t);

double SectorX(uint64_t sector) {
    return static_cast<double>(sector);
}

// A stretch filled across the area's height, at least minWidth wide.
void Band(cairo_t* cr, const Axes& a, Position at, Stretch s, Rgb colour, double alpha,
          double minWidth) {
    const double x0 = a.X(at(s.first));
    const double x1 = a.X(at(s.first + s.sectors));
    const double w = std::max(x1 - x0, minWidth);
    const double left = x1 - x0 < minWidth ? (x0 + x1 - w) / 2 : x0;
    SetColour(cr, colour, alpha);
    cairo_rectangle(cr, left, a.area.y, w, a.area.h);
    cairo_fill(cr);
}

// A stretch that is no longer there: its outline across the area's height, hollow, at least
// a few pixels wide so that it reads as an outline and not as a filled mark.
void Outline(cairo_t* cr, const Axes& a, Position at, Stretch s, Rgb colour) {
    const double x0 = a.X(at(s.first));
    const double x1 = a.X(at(s.first + s.sectors));
    const double w = std::max(x1 - x0, kOutlineMinWidth);
    const double left = std::round((x0 + x1 - w) / 2) + 1;
    SetColour(cr, colour);
    cairo_set_line_width(cr, 2);
    const double dash[] = {5, 3};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_rectangle(cr, left, a.area.y + 1, std::round(w) - 2, a.area.h - 2);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

bool Overlap(Stretch x, Stretch y) {
    return x.first < y.first + y.sectors && y.first < x.first + x.sectors;
}

// The marks of the changes of one kind: new and grown filled in colour, gone and shrunk as the
// outline of A's zones, unread (B never came there) as a grey outline.
void MarkChanges(cairo_t* cr, const Axes& a, Position at, const report::Comparison& c,
                 std::string_view kind, const std::vector<Stretch>& zonesOfA, Rgb colour,
                 double newAlpha) {
    for (const report::ZoneChange& z : c.changes) {
        if (z.kind != kind) {
            continue;
        }
        const Stretch s{z.first, z.sectors};
        if (z.change == "new" || z.change == "grown") {
            Band(cr, a, at, s, colour, newAlpha, kNewMinWidth);
        } else if (z.change == "gone") {
            Outline(cr, a, at, s, colour);
        } else if (z.change == "unread") {
            Outline(cr, a, at, s, kNotTried);
        } else if (z.change == "shrunk") {
            for (const Stretch& old : zonesOfA) {
                if (Overlap(old, s)) {
                    Outline(cr, a, at, old, colour);
                }
            }
        }
    }
}

// One entry of the legend below the plot: a filled swatch, an outline or a line.
enum class Swatch { Fill, Outline, Line, Dashed };
struct Mark {
    std::string name;
    Rgb colour;
    double alpha = 1;
    Swatch swatch = Swatch::Fill;
    double width = kWidthB;
};

// The pattern of a run's second and later passes, so that the passes of one run tell apart.
void PassDash(cairo_t* cr, size_t pass) {
    static constexpr double kDashes[][2] = {{8, 4}, {2, 3}, {12, 3}};
    if (pass == 0) {
        cairo_set_dash(cr, nullptr, 0, 0);
    } else {
        cairo_set_dash(cr, kDashes[(pass - 1) % std::size(kDashes)], 2, 0);
    }
}

// Draws marks from x along the baseline y; the x after the last.
double DrawMarks(cairo_t* cr, const std::vector<Mark>& marks, double x, double y) {
    for (const Mark& m : marks) {
        SetColour(cr, m.colour, m.alpha);
        switch (m.swatch) {
            case Swatch::Fill:
                cairo_rectangle(cr, x, y - 10, 14, 12);
                cairo_fill(cr);
                break;
            case Swatch::Outline: {
                cairo_set_line_width(cr, 2);
                const double dash[] = {5, 3};
                cairo_set_dash(cr, dash, 2, 0);
                cairo_rectangle(cr, x + 1, y - 9, 12, 10);
                cairo_stroke(cr);
                cairo_set_dash(cr, nullptr, 0, 0);
                break;
            }
            case Swatch::Line:
            case Swatch::Dashed:
                cairo_set_line_width(cr, m.width);
                PassDash(cr, m.swatch == Swatch::Dashed ? 1 : 0);
                cairo_move_to(cr, x - 2, y - 4);
                cairo_line_to(cr, x + 22, y - 4);
                cairo_stroke(cr);
                PassDash(cr, 0);
                x += 10;
                break;
        }
        SetColour(cr, kInk);
        Text(cr, x + 19, y, m.name, 12);
        cairo_text_extents_t e;
        cairo_text_extents(cr, m.name.c_str(), &e);
        x += 19 + e.x_advance + 22;
    }
    return x;
}

// What the plot calls a run: its file, when it started and how it ended.
std::string RunName(std::string_view letter, const std::string& name, const report::RunReport& r) {
    std::string text = std::string(letter) + ": " + name;
    if (r.started) {
        text += ", " + *r.started;
    }
    return OneLine(text + ", exit " + std::to_string(r.exitCode));
}

// The comparison's title: the mode, the disc and what B is against A; below it the two runs,
// each with its line's colour.
void DrawCompareTitle(cairo_t* cr, const report::RunReport& a, const report::RunReport& b,
                      const report::Comparison& c, const ComparedNames& names, double width) {
    const std::string disc = DiscName(b);
    std::string first = "TREVIK " + c.mode + " test compared";
    if (!disc.empty()) {
        first += ": " + disc;
    }
    first += c.worse ? " \u2014 B is worse than A" : " \u2014 B is no worse than A";
    SetColour(cr, kInk);
    Text(cr, width / 2, 26, OneLine(first), 18, 0.5, true);
    DrawMarks(cr,
              {{RunName("A", names.a, a), kRunA, 1, Swatch::Line, kWidthA},
               {RunName("B", names.b, b), kRunB, 1, Swatch::Line, kWidthB}},
              kLeft, 52);
}

std::vector<Point> RateCurve(const report::Read& read, double& yMax, uint64_t& end) {
    std::vector<Point> curve;
    end = std::max(end, read.sectors);
    for (const report::ReadPoint& p : read.curve) {
        end = std::max(end, p.sector + p.sectors);
        if (p.timeUs != 0) {
            curve.push_back({Gb(p.sector), p.x});
            yMax = std::max(yMax, p.x);
        }
    }
    return curve;
}

// The read test's rates of both runs over the disc, B's areas as the single plot has them
// (bad areas paler where A had them too), and the bad areas' changes marked.
void DrawReadPair(cairo_t* cr, const report::RunReport& a, const report::RunReport& b,
                  const report::Comparison& c, Size size) {
    const report::Read& ra = *a.read;
    const report::Read& rb = *b.read;
    const Area area{kLeft, kTop, size.width - kLeft - kReadRight, size.height - kTop - kBottom};
    double yMax = 0;
    uint64_t end = 0;
    const std::vector<Point> curveA = RateCurve(ra, yMax, end);
    const std::vector<Point> curveB = RateCurve(rb, yMax, end);
    Axes axes{area, 0, std::max(Gb(end), 1e-6), 0, 1};
    const double yStep = NiceStep(std::max(yMax, 1.0) * 1.1, 6);
    axes.yTo = std::ceil(std::max(yMax, 1.0) * 1.1 / yStep) * yStep;

    if (rb.areaList) {
        for (const report::ReadArea& s : *rb.areaList) {
            if (s.state == "nonTried") {
                Band(cr, axes, Gb, {s.first, s.sectors}, kNotTried, 0.45, 2);
            }
        }
    }
    for (const report::ReadZone& z : rb.slowZones) {
        Band(cr, axes, Gb, {z.first, z.sectors}, kUnstableOrange, kSameUnstableAlpha, 2);
    }
    for (const report::ReadZone& z : rb.badAreas) {
        Band(cr, axes, Gb, {z.first, z.sectors}, kErrorRed, kSameBadAlpha, 2);
    }
    std::vector<Stretch> badOfA;
    for (const report::ReadZone& z : ra.badAreas) {
        badOfA.push_back({z.first, z.sectors});
    }
    MarkChanges(cr, axes, Gb, c, "bad", badOfA, kErrorRed, kNewAlpha);
    DrawReadAxes(cr, axes, BytesPerX(b));
    if (rb.layerBreak) {
        DrawLayerBreak(cr, axes, *rb.layerBreak);
    }
    DrawCurve(cr, axes, curveA, kRunA, kWidthA);
    DrawCurve(cr, axes, curveB, kRunB, kWidthB);
    if (curveA.empty() && curveB.empty()) {
        SetColour(cr, kInk);
        Text(cr, area.x + area.w / 2, area.y + area.h / 2,
             "no rate was measured: the sources spend no time on their reads", 14, 0.5);
    }
    DrawMarks(cr,
              {{"bad area new or grown in B", kErrorRed, kNewAlpha},
               {"bad area as in A", kErrorRed, kSameBadAlpha},
               {"bad area of A gone", kErrorRed, 1, Swatch::Outline},
               {"slow zone of B", kUnstableOrange, kSameUnstableAlpha},
               {"not tried by B", kNotTried, 0.45}},
              area.x, size.height - 10);
}

// A run's steps as one curve per pass, in the order the passes ran.
struct PassCurves {
    std::vector<std::string> names;
    std::vector<std::vector<Point>> curves;
};

PassCurves StepCurves(const report::RunReport& r, double& xMax, double& yMax) {
    PassCurves out;
    xMax = std::max(xMax, r.disc.sectors ? static_cast<double>(*r.disc.sectors) : 0.0);
    for (const report::Pass& p : r.passes) {
        xMax = std::max(xMax, static_cast<double>(p.last) + 1);
    }
    for (const report::Step& s : r.steps) {
        auto it = std::find(out.names.begin(), out.names.end(), s.pass);
        if (it == out.names.end()) {
            out.names.push_back(s.pass);
            out.curves.emplace_back();
            it = out.names.end() - 1;
        }
        out.curves[static_cast<size_t>(it - out.names.begin())].push_back(
            {static_cast<double>(s.sector), StepMs(s)});
        xMax = std::max(xMax, static_cast<double>(s.sector) + s.count);
        yMax = std::max(yMax, StepMs(s));
    }
    for (const report::Zone& z : r.zones) {
        xMax = std::max(xMax, static_cast<double>(z.first) + z.length);
    }
    return out;
}

// The zones the comparison went by: the merged ones where the report has them.
const std::vector<report::Zone>& ComparedZones(const report::RunReport& r) {
    return r.mergedZones.empty() ? r.zones : r.mergedZones;
}

// The surface tests' step times of both runs, every pass of each; B's zones shaded as the
// single plot shades them, their changes marked, B's read errors crossed.
void DrawSurfacePair(cairo_t* cr, const report::RunReport& a, const report::RunReport& b,
                     const report::Comparison& c, Size size) {
    const Area area{kLeft, kTop, size.width - kLeft - kRight, size.height - kTop - kBottom};
    double xMax = 0, yMax = 0;
    const PassCurves passesA = StepCurves(a, xMax, yMax);
    const PassCurves passesB = StepCurves(b, xMax, yMax);
    Axes axes{area, 0, std::max(xMax, 1.0), 0, 1};
    const double yStep = NiceStep(std::max(yMax, 1.0) * 1.05, 6);
    axes.yTo = std::ceil(std::max(yMax, 1.0) * 1.05 / yStep) * yStep;

    for (const report::Zone& z : ComparedZones(b)) {
        const bool error = z.kind == "error";
        Band(cr, axes, SectorX, {z.first, z.length}, error ? kErrorRed : kUnstableOrange,
             error ? kSameErrorAlpha : kSameUnstableAlpha, 2);
    }
    for (const auto& [kind, colour] :
         {std::pair{"error", kErrorRed}, std::pair{"unstable", kUnstableOrange}}) {
        std::vector<Stretch> zonesOfA;
        for (const report::Zone& z : ComparedZones(a)) {
            if (z.kind == kind) {
                zonesOfA.push_back({z.first, z.length});
            }
        }
        MarkChanges(cr, axes, SectorX, c, kind, zonesOfA, colour, kNewAlpha);
    }
    DrawAxes(cr, axes, "sector", "step time (ms)");
    for (const auto& [passes, colour, width] :
         {std::tuple{&passesA, kRunA, kWidthA}, std::tuple{&passesB, kRunB, kWidthB}}) {
        for (size_t i = 0; i < passes->curves.size(); ++i) {
            PassDash(cr, i);
            DrawCurve(cr, axes, passes->curves[i], colour, width);
        }
    }
    PassDash(cr, 0);
    DrawErrorCrosses(cr, axes, b.steps);
    if (a.steps.empty() && b.steps.empty()) {
        SetColour(cr, kInk);
        Text(cr, area.x + area.w / 2, area.y + area.h / 2, "no steps were recorded", 14, 0.5);
    }
    // The passes by their lines (B's shown; A's are the same lines, lighter), then the marks.
    std::vector<Mark> marks;
    const PassCurves& named = passesB.names.size() >= passesA.names.size() ? passesB : passesA;
    for (size_t i = 0; i < named.names.size() && i < 2; ++i) {
        marks.push_back({named.names[i], kInk, 1, i == 0 ? Swatch::Line : Swatch::Dashed, 1.5});
    }
    marks.push_back({"new or grown in B: error zone", kErrorRed, kNewAlpha});
    marks.push_back({"unstable zone", kUnstableOrange, kNewAlpha});
    marks.push_back({"zone of B", kErrorRed, kSameErrorAlpha});
    marks.push_back({"zone of A gone", kErrorRed, 1, Swatch::Outline});
    DrawMarks(cr, marks, area.x, size.height - 10);
}

// One figure of both runs, as two bars side by side.
struct BarPair {
    std::string label;
    std::optional<double> a;
    std::optional<double> b;
};

std::vector<int64_t> FigureValues(const report::RunReport& r, std::string_view name) {
    if (r.hardware) {
        for (const report::Figure& f : r.hardware->figures) {
            if (f.name == name) {
                return f.values;
            }
        }
    }
    return {};
}

void AddPairs(std::vector<BarPair>& bars, const report::RunReport& a, const report::RunReport& b,
              std::string_view name, const std::string& label) {
    const std::vector<int64_t> x = FigureValues(a, name);
    const std::vector<int64_t> y = FigureValues(b, name);
    const size_t n = std::max(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        bars.push_back(
            {n == 1 ? label : label + " " + std::to_string(i + 1),
             i < x.size() ? std::optional<double>(static_cast<double>(x[i])) : std::nullopt,
             i < y.size() ? std::optional<double>(static_cast<double>(y[i])) : std::nullopt});
    }
}

void DrawBarPairs(cairo_t* cr, const Area& area, const std::string& title, const std::string& unit,
                  const std::vector<BarPair>& bars) {
    double top = 1;
    for (const BarPair& p : bars) {
        top = std::max({top, p.a.value_or(0), p.b.value_or(0)});
    }
    const double step = NiceStep(top * 1.05, 5);
    const Axes axes{area, 0, 1, 0, std::ceil(top * 1.05 / step) * step};
    SetColour(cr, kInk);
    Text(cr, area.x + area.w / 2, area.y - 8, title, 13, 0.5, true);
    DrawAxes(cr, axes, "", unit, false);
    const double slot = area.w / std::max<size_t>(bars.size(), 1);
    for (size_t i = 0; i < bars.size(); ++i) {
        const double x = area.x + slot * i + slot * 0.1;
        for (const auto& [value, colour, offset] :
             {std::tuple{bars[i].a, kRunA, 0.0}, std::tuple{bars[i].b, kRunB, 0.4}}) {
            if (value) {
                // A figure below zero (none the test gives) stands as no bar.
                const double v = std::max(*value, 0.0);
                SetColour(cr, colour);
                cairo_rectangle(cr, x + slot * offset, axes.Y(v), slot * 0.4,
                                axes.Y(0) - axes.Y(v));
                cairo_fill(cr);
            }
        }
        SlantedLabel(cr, x + slot * 0.4 + 4, area.y + area.h + 10, bars[i].label);
    }
    if (bars.empty()) {
        Text(cr, area.x + area.w / 2, area.y + area.h / 2, "not measured", 12, 0.5);
    }
}

std::vector<Point> SpindleCurve(const report::RunReport& r, double& yMax) {
    std::vector<Point> curve;
    const std::vector<int64_t> values = FigureValues(r, "spindleSteps");
    for (size_t i = 0; i < values.size(); ++i) {
        curve.push_back({static_cast<double>(i + 1), static_cast<double>(values[i])});
        yMax = std::max(yMax, curve.back().y);
    }
    return curve;
}

// The hardware test's figures of both runs: its access times and transfer rates in pairs of
// bars, its spindle steps as two curves.
void DrawHardwarePair(cairo_t* cr, const report::RunReport& a, const report::RunReport& b,
                      Size size) {
    std::vector<BarPair> access;
    AddPairs(access, a, b, "sequentialSeekMs", "sequential");
    AddPairs(access, a, b, "randomSeekMs", "random");
    std::vector<BarPair> rates;
    AddPairs(rates, a, b, "outerPassKbs", "outer");
    AddPairs(rates, a, b, "outerKbs", "outer mean");
    AddPairs(rates, a, b, "innerKbs", "inner");
    AddPairs(rates, a, b, "readBackKbs", "read-back");
    AddPairs(rates, a, b, "cacheKbs", "cache");
    const double w = size.width - kLeft - kRight;
    const double top = kTop + 26;
    const double h = size.height - top - kBottom - 10;
    DrawBarPairs(cr, {kLeft, top, w * 0.14, h}, "Access times", "ms", access);
    DrawBarPairs(cr, {kLeft + w * 0.14 + 70, top, w * 0.46, h}, "Transfer rates", "KB/s", rates);
    double yMax = 1;
    const std::vector<Point> spindleA = SpindleCurve(a, yMax);
    const std::vector<Point> spindleB = SpindleCurve(b, yMax);
    const Area sa{kLeft + w * 0.60 + 140, top, w * 0.40 - 140, h};
    const double step = NiceStep(yMax * 1.05, 5);
    const double steps =
        static_cast<double>(std::max({spindleA.size(), spindleB.size(), size_t{1}}));
    const Axes axes{sa, 0.5, steps + 0.5, 0, std::ceil(yMax * 1.05 / step) * step};
    SetColour(cr, kInk);
    Text(cr, sa.x + sa.w / 2, sa.y - 8, "Spindle steps", 13, 0.5, true);
    DrawAxes(cr, axes, "step", "mean time (1/100 s)");
    for (const auto& [curve, colour, width, radius] :
         {std::tuple{&spindleA, kRunA, kWidthA, 5.0}, std::tuple{&spindleB, kRunB, kWidthB, 3.0}}) {
        DrawCurve(cr, axes, *curve, colour, width);
        SetColour(cr, colour);
        for (const Point& p : *curve) {
            cairo_arc(cr, axes.X(p.x), axes.Y(p.y), radius, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    }
    const auto footer = [](const report::RunReport& r) {
        if (!r.hardware) {
            return std::string("-");
        }
        if (r.hardware->refused) {
            return "refused: " + *r.hardware->refused;
        }
        return "synchro: " + r.hardware->synchro.value_or("-") +
               ", spindle: " + r.hardware->spindle.value_or("-");
    };
    SetColour(cr, kInk);
    Text(cr, kLeft, size.height - 20, OneLine("A: " + footer(a)), 11);
    Text(cr, kLeft, size.height - 6, OneLine("B: " + footer(b)), 11);
}

}  // namespace

Drawn DrawComparison(const report::RunReport& a, const report::RunReport& b,
                     const report::Comparison& comparison, const ComparedNames& names,
                     Format format, Size size) {
    if (!comparison.notComparable.empty()) {
        return {{}, "the runs cannot be compared: " + comparison.notComparable};
    }
    return Render(format, size, [&](cairo_t* cr) {
        DrawCompareTitle(cr, a, b, comparison, names, size.width);
        if (a.hardware || b.hardware) {
            DrawHardwarePair(cr, a, b, size);
        } else if (a.read && b.read) {
            DrawReadPair(cr, a, b, comparison, size);
        } else {
            DrawSurfacePair(cr, a, b, comparison, size);
        }
    });
}

}  // namespace plot
