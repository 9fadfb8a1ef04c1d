#include "plot/canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

#include "report/outside_text.h"

namespace plot::canvas {

namespace {

constexpr double kBytesPerGb = 1e9;
constexpr double kSectorBytes = 2048;

// A position's label: as few digits as it needs ("0", "0.5", "2.25").
std::string GbLabel(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", std::round(value * 1e6) / 1e6);
    return buffer;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// cairo names an SVG's drawing by a count of the surfaces the process has made; the plot's
// is named "plot", so that a report's plot is the same file whoever draws it.
void NameSvgDrawing(std::string& svg) {
    const std::string mark = "id=\"surface";
    const size_t at = svg.find(mark);
    if (at == std::string::npos) {
        return;
    }
    const size_t digits = at + mark.size();
    const size_t end = svg.find('"', digits);
    const std::string name = svg.substr(at + 4, end - at - 4);  // surfaceN
    for (size_t p = svg.find(name); p != std::string::npos; p = svg.find(name, p)) {
        const size_t after = p + name.size();
        if (after < svg.size() && std::isdigit(static_cast<unsigned char>(svg[after]))) {
            p = after;  // another surface whose number begins with this one's
            continue;
        }
        svg.replace(p, name.size(), "plot");
        p += 4;
    }
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

}  // namespace

void SetColour(cairo_t* cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void Text(cairo_t* cr, double x, double y, const std::string& text, double size, double alignX,
          bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - alignX * e.x_advance, y);
    cairo_show_text(cr, text.c_str());
}

void SlantedLabel(cairo_t* cr, double x, double y, const std::string& text) {
    SetColour(cr, kInk);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, M_PI / 4);
    Text(cr, 0, 0, text, 10);
    cairo_restore(cr);
}

double NiceStep(double range, int ticks) {
    const double raw = range / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10 * power;
}

// A tick's label: whole numbers, with k and M for the sectors of large discs.
std::string TickLabel(double value, double step) {
    char buffer[32];
    if (value == 0) {
        return "0";
    }
    if (step >= 1e6 && std::fmod(value, 1e6) == 0) {
        std::snprintf(buffer, sizeof buffer, "%.0fM", value / 1e6);
    } else if (step >= 1e5) {
        std::snprintf(buffer, sizeof buffer, "%.1fM", value / 1e6);
    } else if (step >= 1e3 && std::fmod(value, 1e3) == 0) {
        std::snprintf(buffer, sizeof buffer, "%.0fk", value / 1e3);
    } else if (step >= 1) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
    }
    return buffer;
}

void DrawAxes(cairo_t* cr, const Axes& a, const std::string& xLabel, const std::string& yLabel,
              bool xTicks) {
    cairo_set_line_width(cr, 1);
    const double yStep = NiceStep(a.yTo - a.yFrom, 6);
    for (double v = a.yFrom; v <= a.yTo + yStep / 1e6; v += yStep) {
        SetColour(cr, kGrid);
        cairo_move_to(cr, a.area.x, std::round(a.Y(v)) + 0.5);
        cairo_line_to(cr, a.area.x + a.area.w, std::round(a.Y(v)) + 0.5);
        cairo_stroke(cr);
        SetColour(cr, kInk);
        Text(cr, a.area.x - 6, a.Y(v) + 4, TickLabel(v, yStep), 11, 1);
    }
    if (xTicks) {
        const double xStep = NiceStep(a.xTo - a.xFrom, 8);
        for (double v = a.xFrom; v <= a.xTo + xStep / 1e6; v += xStep) {
            SetColour(cr, kInk);
            cairo_move_to(cr, std::round(a.X(v)) + 0.5, a.area.y + a.area.h);
            cairo_line_to(cr, std::round(a.X(v)) + 0.5, a.area.y + a.area.h + 5);
            cairo_stroke(cr);
            Text(cr, a.X(v), a.area.y + a.area.h + 18, TickLabel(v, xStep), 11, 0.5);
        }
    }
    SetColour(cr, kInk);
    cairo_rectangle(cr, a.area.x + 0.5, a.area.y + 0.5, a.area.w, a.area.h);
    cairo_stroke(cr);
    Text(cr, a.area.x + a.area.w / 2, a.area.y + a.area.h + 36, xLabel, 12, 0.5);
    cairo_save(cr);
    cairo_move_to(cr, 0, 0);
    cairo_translate(cr, a.area.x - 52, a.area.y + a.area.h / 2);
    cairo_rotate(cr, -M_PI / 2);
    Text(cr, 0, 0, yLabel, 12, 0.5);
    cairo_restore(cr);
}

std::string OneLine(const std::string& text) {
    std::string out;
    for (const char c : report::OutsideText(text)) {
        if (c != ' ' || (!out.empty() && out.back() != ' ')) {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

void DrawLegend(cairo_t* cr, const std::vector<Legend>& items, double x, double y) {
    for (const Legend& item : items) {
        SetColour(cr, item.colour, item.alpha);
        cairo_rectangle(cr, x, y - 10, 14, 12);
        cairo_fill(cr);
        SetColour(cr, kInk);
        Text(cr, x + 19, y, item.name, 12);
        cairo_text_extents_t e;
        cairo_text_extents(cr, item.name.c_str(), &e);
        x += 19 + e.x_advance + 22;
    }
}

void DrawCurve(cairo_t* cr, const Axes& a, const std::vector<Point>& points, Rgb colour,
               double width) {
    cairo_save(cr);
    cairo_rectangle(cr, a.area.x, a.area.y, a.area.w, a.area.h);
    cairo_clip(cr);
    const bool rising = std::is_sorted(points.begin(), points.end(),
                                       [](const Point& p, const Point& q) { return p.x < q.x; });
    const int columns = static_cast<int>(a.area.w);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (!rising) {
        // Probes in no order of sector (the jammer's) are dots, not a line.
        SetColour(cr, colour);
        for (const Point& p : points) {
            cairo_arc(cr, a.X(p.x), a.Y(p.y), 2, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    } else if (points.size() > static_cast<size_t>(columns)) {
        // A long curve is its range and its mean per pixel column.
        const std::vector<Column> cols = Decimate(points, a.xFrom, a.xTo, columns);
        SetColour(cr, colour, 0.5);
        cairo_set_line_width(cr, 1);
        for (int c = 0; c < columns; ++c) {
            if (cols[c].count != 0) {
                const double x = a.area.x + c + 0.5;
                cairo_move_to(cr, x, a.Y(cols[c].min) + 0.5);
                cairo_line_to(cr, x, a.Y(cols[c].max) - 0.5);
            }
        }
        cairo_stroke(cr);
        SetColour(cr, colour);
        cairo_set_line_width(cr, width);
        bool started = false;
        for (int c = 0; c < columns; ++c) {
            if (cols[c].count != 0) {
                const double x = a.area.x + c + 0.5;
                started ? cairo_line_to(cr, x, a.Y(cols[c].mean))
                        : cairo_move_to(cr, x, a.Y(cols[c].mean));
                started = true;
            }
        }
        cairo_stroke(cr);
    } else {
        SetColour(cr, colour);
        for (size_t i = 0; i < points.size(); ++i) {
            i == 0 ? cairo_move_to(cr, a.X(points[i].x), a.Y(points[i].y))
                   : cairo_line_to(cr, a.X(points[i].x), a.Y(points[i].y));
        }
        if (points.size() == 1) {
            cairo_arc(cr, a.X(points[0].x), a.Y(points[0].y), 2, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

double Gb(uint64_t sector) {
    return static_cast<double>(sector) * kSectorBytes / kBytesPerGb;
}

void DrawReadAxes(cairo_t* cr, const Axes& a, double bytesPerX) {
    const Area& area = a.area;
    const double kbsPerX = bytesPerX / 1024;
    char unit[64];
    std::snprintf(unit, sizeof unit, "rate (x; 1x = %.0f bytes/s)", bytesPerX);
    DrawAxes(cr, a, "position (GB)", unit, false);
    // The position's ticks, in GB.
    const double xStep = NiceStep(a.xTo, 8);
    SetColour(cr, kInk);
    cairo_set_line_width(cr, 1);
    for (double v = 0; v <= a.xTo + xStep / 1e6; v += xStep) {
        cairo_move_to(cr, std::round(a.X(v)) + 0.5, area.y + area.h);
        cairo_line_to(cr, std::round(a.X(v)) + 0.5, area.y + area.h + 5);
        cairo_stroke(cr);
        Text(cr, a.X(v), area.y + area.h + 18, GbLabel(v), 11, 0.5);
    }
    // The same heights in KB/s on the right.
    const double kStep = NiceStep(a.yTo * kbsPerX, 6);
    for (double v = 0; v <= a.yTo * kbsPerX + kStep / 1e6; v += kStep) {
        const double y = std::round(a.Y(v / kbsPerX)) + 0.5;
        cairo_move_to(cr, area.x + area.w, y);
        cairo_line_to(cr, area.x + area.w + 5, y);
        cairo_stroke(cr);
        Text(cr, area.x + area.w + 8, a.Y(v / kbsPerX) + 4, TickLabel(v, kStep), 11);
    }
    cairo_save(cr);
    cairo_translate(cr, area.x + area.w + 66, area.y + area.h / 2);
    cairo_rotate(cr, M_PI / 2);
    Text(cr, 0, 0, "rate (KB/s)", 12, 0.5);
    cairo_restore(cr);
}

void DrawLayerBreak(cairo_t* cr, const Axes& a, uint64_t sector) {
    const double x = std::round(a.X(Gb(sector))) + 0.5;
    SetColour(cr, kLayerBreak);
    cairo_set_line_width(cr, 2);
    const double dash[] = {6, 4};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, x, a.area.y);
    cairo_line_to(cr, x, a.area.y + a.area.h);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    Text(cr, x + 5, a.area.y + 16, "layer break", 11);
}

std::string ReadDisc(const report::RunReport& r) {
    std::string disc = r.medium ? r.medium->kind : std::string("disc");
    std::transform(disc.begin(), disc.end(), disc.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (r.medium && r.medium->layers == 2) {
        disc += " dual layer (" + r.medium->trackPath + " track path)";
    }
    char size[64];
    std::snprintf(size, sizeof size, ", %llu sectors (%.2f GB)",
                  static_cast<unsigned long long>(r.read->sectors),
                  static_cast<double>(r.read->sectors) * 2048 / 1e9);
    return disc + size;
}

std::string DiscName(const report::RunReport& r) {
    std::string disc = OneLine(r.disc.title.value_or(""));
    if (disc.empty() && r.read) {
        disc = ReadDisc(r);
        if (const std::string title = OneLine(r.read->volumeTitle.value_or("")); !title.empty()) {
            disc = title + ", " + disc;
        }
    }
    return disc;
}

double BytesPerX(const report::RunReport& r) {
    if (r.medium && r.medium->rate1xBytesPerSecond != 0) {
        return static_cast<double>(r.medium->rate1xBytesPerSecond);
    }
    for (const report::ReadPoint& p : r.read->curve) {
        if (p.x > 0 && p.kbs > 0) {
            return p.kbs * 1024 / p.x;
        }
    }
    return 153'600;
}

double StepMs(const report::Step& s) {
    return s.timeUs != 0 ? static_cast<double>(s.timeUs) / 1000.0 : s.timeCs * 10.0;
}

void DrawErrorCrosses(cairo_t* cr, const Axes& a, const std::vector<report::Step>& steps) {
    SetColour(cr, kErrorRed);
    cairo_set_line_width(cr, 2);
    for (const report::Step& s : steps) {
        if (s.result != 0) {
            const double x = a.X(s.sector);
            const double y = std::clamp(a.Y(StepMs(s)), a.area.y + 5, a.area.y + a.area.h - 5);
            cairo_move_to(cr, x - 4, y - 4);
            cairo_line_to(cr, x + 4, y + 4);
            cairo_move_to(cr, x - 4, y + 4);
            cairo_line_to(cr, x + 4, y - 4);
        }
    }
    cairo_stroke(cr);
}

Drawn Render(Format format, Size size, const std::function<void(cairo_t*)>& draw) {
    Drawn drawn;
    SurfacePtr surface(nullptr, cairo_surface_destroy);
    switch (format) {
        case Format::Png:
            surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
            break;
        case Format::Svg:
            surface.reset(
                cairo_svg_surface_create_for_stream(Append, &drawn.bytes, size.width, size.height));
            cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
            break;
        case Format::Pdf:
            surface.reset(
                cairo_pdf_surface_create_for_stream(Append, &drawn.bytes, size.width, size.height));
            break;
    }
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    draw(cr);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS && format == Format::Png) {
        status = cairo_surface_write_to_png_stream(surface.get(), Append, &drawn.bytes);
    }
    // The vector surfaces write out their last page when finished.
    cairo_surface_finish(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_status(surface.get());
    }
    if (status == CAIRO_STATUS_SUCCESS && format == Format::Svg) {
        NameSvgDrawing(drawn.bytes);
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        drawn.bytes.clear();
        drawn.error = std::string("cairo: ") + cairo_status_to_string(status);
    }
    return drawn;
}

}  // namespace plot::canvas
