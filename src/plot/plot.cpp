#include "plot/plot.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "plot/canvas.h"

// Fontconfig, under cairo's text, keeps a few allocations of its font matching for good (once
// per process, in the system's library); in a build with AddressSanitizer every program that
// draws a plot has its leak check pass over those alone.
#if defined(__SANITIZE_ADDRESS__)
#define TREVIK_PLOT_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREVIK_PLOT_LEAK_CHECK 1
#endif
#endif
#ifdef TREVIK_PLOT_LEAK_CHECK
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace plot {

namespace {

using namespace canvas;

// Who and what the plot is of: the mode and the disc's title, the drive and the date.
void DrawTitle(cairo_t* cr, const report::RunReport& r, double width) {
    const report::Source& s = r.source;
    std::string drive;
    if (!s.vendor.empty() || !s.model.empty()) {
        drive = s.vendor + " " + s.model + " " + s.revision;
    } else if (!s.profile.empty()) {
        drive = "simulated " + s.profile;
    } else if (!s.path.empty()) {
        drive = s.path;
    } else {
        drive = s.kind;
    }
    const std::string disc = DiscName(r);
    std::string first = "TREVIK " + r.mode + " test";
    if (!disc.empty()) {
        first += ": " + disc;
    }
    std::string second = "drive: " + drive;
    if (r.disc.date && !r.disc.date->empty()) {
        second += "   disc date: " + *r.disc.date;
    }
    if (r.verdict) {
        second += "   verdict: " + r.verdict->first + " " + r.verdict->second;
    }
    if (r.read && !s.name.empty()) {
        second += "   source: " + s.name;
    }
    if (r.read && r.started) {
        second += "   started: " + *r.started;
    }
    SetColour(cr, kInk);
    Text(cr, width / 2, 26, OneLine(first), 18, 0.5, true);
    Text(cr, width / 2, 50, OneLine(second), 12, 0.5);
}

void DrawSurface(cairo_t* cr, const report::RunReport& r, Size size) {
    const Area area{kLeft, kTop, size.width - kLeft - kRight, size.height - kTop - kBottom};
    std::vector<std::string> names;
    std::vector<std::vector<Point>> curves;
    double xMax = r.disc.sectors ? static_cast<double>(*r.disc.sectors) : 0;
    double yMax = 0;
    for (const report::Pass& p : r.passes) {
        xMax = std::max(xMax, static_cast<double>(p.last) + 1);
    }
    for (const report::Step& s : r.steps) {
        auto it = std::find(names.begin(), names.end(), s.pass);
        if (it == names.end()) {
            names.push_back(s.pass);
            curves.emplace_back();
            it = names.end() - 1;
        }
        const double ms = StepMs(s);
        curves[static_cast<size_t>(it - names.begin())].push_back(
            {static_cast<double>(s.sector), ms});
        xMax = std::max(xMax, static_cast<double>(s.sector) + s.count);
        yMax = std::max(yMax, ms);
    }
    for (const report::Zone& z : r.zones) {
        xMax = std::max(xMax, static_cast<double>(z.first) + z.length);
    }
    Axes a{area, 0, std::max(xMax, 1.0), 0, 1};
    const double yStep = NiceStep(std::max(yMax, 1.0) * 1.05, 6);
    a.yTo = std::ceil(std::max(yMax, 1.0) * 1.05 / yStep) * yStep;

    // The zones first, under the grid's lines and the curves.
    for (const report::Zone& z : r.zones) {
        const bool error = z.kind == "error";
        SetColour(cr, error ? kErrorRed : kUnstableOrange, error ? 0.22 : 0.28);
        const double x0 = a.X(z.first);
        const double w = std::max(a.X(static_cast<double>(z.first) + z.length) - x0, 2.0);
        cairo_rectangle(cr, x0, area.y, w, area.h);
        cairo_fill(cr);
    }
    DrawAxes(cr, a, "sector", "step time (ms)");
    for (size_t i = 0; i < curves.size(); ++i) {
        DrawCurve(cr, a, curves[i], kPassColours[i % std::size(kPassColours)]);
    }
    // Each step that ended in a read error: a red cross at its time, kept inside the plot.
    DrawErrorCrosses(cr, a, r.steps);
    if (r.steps.empty()) {
        SetColour(cr, kInk);
        Text(cr, area.x + area.w / 2, area.y + area.h / 2, "no steps were recorded", 14, 0.5);
    }
    std::vector<Legend> legend;
    for (size_t i = 0; i < names.size(); ++i) {
        legend.push_back({names[i], kPassColours[i % std::size(kPassColours)], 1});
    }
    legend.push_back({"read error", kErrorRed, 1});
    legend.push_back({"error zone", kErrorRed, 0.22});
    legend.push_back({"unstable zone", kUnstableOrange, 0.28});
    DrawLegend(cr, legend, area.x, size.height - 10);
}

const report::Figure* FindFigure(const report::Hardware& hw, std::string_view name) {
    for (const report::Figure& f : hw.figures) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

struct Bar {
    std::string label;
    double value;
};

void DrawBars(cairo_t* cr, const Area& area, const std::string& title, const std::string& unit,
              const std::vector<Bar>& bars) {
    double top = 1;
    for (const Bar& b : bars) {
        top = std::max(top, b.value);
    }
    const double step = NiceStep(top * 1.05, 5);
    Axes a{area, 0, 1, 0, std::ceil(top * 1.05 / step) * step};
    SetColour(cr, kInk);
    Text(cr, area.x + area.w / 2, area.y - 8, title, 13, 0.5, true);
    DrawAxes(cr, a, "", unit, false);
    const double slot = area.w / std::max<size_t>(bars.size(), 1);
    for (size_t i = 0; i < bars.size(); ++i) {
        const double x = area.x + slot * i + slot * 0.15;
        // A figure below zero (none the test gives) stands as no bar rather than below the axis.
        const double value = std::max(bars[i].value, 0.0);
        SetColour(cr, kBar);
        cairo_rectangle(cr, x, a.Y(value), slot * 0.7, a.Y(0) - a.Y(value));
        cairo_fill(cr);
        SlantedLabel(cr, x + slot * 0.35 + 4, area.y + area.h + 10, bars[i].label);
    }
    if (bars.empty()) {
        Text(cr, area.x + area.w / 2, area.y + area.h / 2, "not measured", 12, 0.5);
    }
}

void DrawHardware(cairo_t* cr, const report::RunReport& r, Size size) {
    const report::Hardware& hw = *r.hardware;
    auto add = [&](std::vector<Bar>& bars, std::string_view name, const std::string& label) {
        if (const report::Figure* f = FindFigure(hw, name)) {
            for (size_t i = 0; i < f->values.size(); ++i) {
                bars.push_back({f->values.size() == 1 ? label : label + " " + std::to_string(i + 1),
                                static_cast<double>(f->values[i])});
            }
        }
    };
    std::vector<Bar> access;
    add(access, "sequentialSeekMs", "sequential");
    add(access, "randomSeekMs", "random");
    std::vector<Bar> rates;
    add(rates, "outerPassKbs", "outer");
    add(rates, "outerKbs", "outer mean");
    add(rates, "innerKbs", "inner");
    add(rates, "readBackKbs", "read-back");
    add(rates, "cacheKbs", "cache");
    std::vector<Point> spindle;
    if (const report::Figure* f = FindFigure(hw, "spindleSteps")) {
        for (size_t i = 0; i < f->values.size(); ++i) {
            spindle.push_back({static_cast<double>(i + 1), static_cast<double>(f->values[i])});
        }
    }
    const double w = size.width - kLeft - kRight;
    const double top = kTop + 26;
    const double h = size.height - top - kBottom - 10;
    DrawBars(cr, {kLeft, top, w * 0.14, h}, "Access times", "ms", access);
    std::string rateTitle = "Transfer rates";
    if (const report::Figure* f = FindFigure(hw, "cacheSizeKb"); f && !f->values.empty()) {
        rateTitle += " (cache " + std::to_string(f->values.front()) + " KB)";
    }
    DrawBars(cr, {kLeft + w * 0.14 + 70, top, w * 0.46, h}, rateTitle, "KB/s", rates);
    const Area sa{kLeft + w * 0.60 + 140, top, w * 0.40 - 140, h};
    double yMax = 1;
    for (const Point& p : spindle) {
        yMax = std::max(yMax, p.y);
    }
    const double step = NiceStep(yMax * 1.05, 5);
    Axes a{sa, 0.5, std::max<double>(spindle.size(), 1) + 0.5, 0,
           std::ceil(yMax * 1.05 / step) * step};
    SetColour(cr, kInk);
    Text(cr, sa.x + sa.w / 2, sa.y - 8, "Spindle steps", 13, 0.5, true);
    DrawAxes(cr, a, "step", "mean time (1/100 s)");
    DrawCurve(cr, a, spindle, kPassColours[0]);
    SetColour(cr, kPassColours[0]);
    for (const Point& p : spindle) {
        cairo_arc(cr, a.X(p.x), a.Y(p.y), 3, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    std::string footer;
    if (hw.refused) {
        footer = "refused: " + *hw.refused;
    } else {
        footer = "synchro: " + hw.synchro.value_or("-") + "   spindle: " + hw.spindle.value_or("-");
    }
    SetColour(cr, kInk);
    Text(cr, kLeft, size.height - 10, OneLine(footer), 12);
}

// The read test's rate curve over the disc: x on the left, KB/s on the right, the position in
// GB (10^9 bytes) below; the areas never read grey, the bad ones red, the slow zones shaded and
// a dual-layer disc's layer break marked.
void DrawRead(cairo_t* cr, const report::RunReport& r, Size size) {
    const report::Read& read = *r.read;
    const Area area{kLeft, kTop, size.width - kLeft - kReadRight, size.height - kTop - kBottom};
    const double bytesPerX = BytesPerX(r);
    std::vector<Point> curve;
    double yMax = 0;
    uint64_t end = read.sectors;
    for (const report::ReadPoint& p : read.curve) {
        end = std::max(end, p.sector + p.sectors);
        if (p.timeUs != 0) {
            curve.push_back({Gb(p.sector), p.x});
            yMax = std::max(yMax, p.x);
        }
    }
    Axes a{area, 0, std::max(Gb(end), 1e-6), 0, 1};
    const double yStep = NiceStep(std::max(yMax, 1.0) * 1.1, 6);
    a.yTo = std::ceil(std::max(yMax, 1.0) * 1.1 / yStep) * yStep;
    auto band = [&](uint64_t first, uint64_t sectors, Rgb colour, double alpha) {
        const double x0 = a.X(Gb(first));
        const double w = std::max(a.X(Gb(first + sectors)) - x0, 2.0);
        SetColour(cr, colour, alpha);
        cairo_rectangle(cr, x0, area.y, w, area.h);
        cairo_fill(cr);
    };
    // The areas first, under the grid's lines and the curve.
    if (read.areaList) {
        for (const report::ReadArea& area : *read.areaList) {
            if (area.state == "nonTried") {
                band(area.first, area.sectors, kNotTried, 0.45);
            }
        }
    }
    for (const report::ReadZone& z : read.slowZones) {
        band(z.first, z.sectors, kUnstableOrange, 0.28);
    }
    for (const report::ReadZone& z : read.badAreas) {
        band(z.first, z.sectors, kErrorRed, 0.85);
    }
    DrawReadAxes(cr, a, bytesPerX);
    if (read.layerBreak) {
        DrawLayerBreak(cr, a, *read.layerBreak);
    }
    DrawCurve(cr, a, curve, kRate);
    if (curve.empty()) {
        SetColour(cr, kInk);
        Text(cr, area.x + area.w / 2, area.y + area.h / 2,
             "no rate was measured: the source spends no time on its reads", 14, 0.5);
    }
    std::vector<Legend> legend = {{"rate", kRate, 1},
                                  {"bad area", kErrorRed, 0.85},
                                  {"slow zone", kUnstableOrange, 0.28},
                                  {"not tried", kNotTried, 0.45}};
    if (read.layerBreak) {
        legend.push_back({"layer break", kLayerBreak, 1});
    }
    DrawLegend(cr, legend, area.x, size.height - 10);
}

void DrawAll(cairo_t* cr, const report::RunReport& r, Size size) {
    DrawTitle(cr, r, size.width);
    if (r.hardware) {
        DrawHardware(cr, r, size);
    } else if (r.read) {
        DrawRead(cr, r, size);
    } else {
        DrawSurface(cr, r, size);
    }
}

}  // namespace

std::optional<Format> FormatOf(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    std::string ext(path.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "png") {
        return Format::Png;
    }
    if (ext == "svg") {
        return Format::Svg;
    }
    if (ext == "pdf") {
        return Format::Pdf;
    }
    return std::nullopt;
}

Drawn Draw(const report::RunReport& report, Format format, Size size) {
    return canvas::Render(format, size, [&](cairo_t* cr) { DrawAll(cr, report, size); });
}

std::vector<Column> Decimate(std::span<const Point> points, double xFrom, double xTo, int columns) {
    std::vector<Column> out(static_cast<size_t>(std::max(columns, 0)));
    if (out.empty() || !(xTo > xFrom)) {
        return out;
    }
    std::vector<double> sums(out.size(), 0.0);
    const double scale = columns / (xTo - xFrom);
    for (const Point& p : points) {
        // The column index, kept to the ends for a point outside the range.
        const double at = std::floor((p.x - xFrom) * scale);
        const auto c = static_cast<size_t>(std::clamp(at, 0.0, columns - 1.0));
        Column& col = out[c];
        if (col.count == 0) {
            col.min = col.max = p.y;
        } else {
            col.min = std::min(col.min, p.y);
            col.max = std::max(col.max, p.y);
        }
        ++col.count;
        sums[c] += p.y;
    }
    for (size_t c = 0; c < out.size(); ++c) {
        if (out[c].count != 0) {
            out[c].mean = sums[c] / out[c].count;
        }
    }
    return out;
}

}  // namespace plot
