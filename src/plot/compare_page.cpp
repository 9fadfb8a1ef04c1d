#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "plot/compare_plot.h"
#include "plot/page_html.h"
#include "report/run_report.h"

namespace plot {

namespace {

constexpr const char* kDash = "&#8211;";

std::string Escaped(std::string_view text) {
    return EscapeHtml(text);
}

// A figure as the comparison's text gives it: whole figures without a fraction, the others
// to a tenth.
std::string FigureText(const std::optional<double>& value) {
    if (!value) {
        return kDash;
    }
    char text[32];
    const bool whole = std::trunc(*value) == *value;
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%.1f", *value);
    return text;
}

std::string Cell(const std::string& html, bool number = false) {
    return (number ? "<td class=\"n\">" : "<td>") + (html.empty() ? kDash : html) + "</td>";
}

// One row of the sources' table: a fact of A and of B, escaped.
void SourceRow(std::string& h, std::string_view name, const std::string& a, const std::string& b) {
    if (a.empty() && b.empty()) {
        return;
    }
    h += "<tr><th scope=\"row\">" + Escaped(name) + "</th>" + Cell(Escaped(a)) + Cell(Escaped(b)) +
         "</tr>\n";
}

std::string Drive(const report::Source& s) {
    if (s.vendor.empty() && s.model.empty() && s.revision.empty()) {
        return {};
    }
    return s.vendor + " " + s.model + " " + s.revision;
}

std::string MediumText(const report::RunReport& r) {
    if (!r.medium) {
        return {};
    }
    return r.medium->kind + ", " + std::to_string(r.medium->layers) +
           (r.medium->layers == 1 ? " layer" : " layers");
}

std::string Sectors(const report::RunReport& r) {
    if (r.read) {
        return std::to_string(r.read->sectors);
    }
    return r.disc.sectors ? std::to_string(*r.disc.sectors) : std::string();
}

void Sources(std::string& h, const report::RunReport& a, const report::RunReport& b,
             const ComparedNames& names) {
    h += "<h2>Sources</h2>\n<table class=\"wide\"><thead><tr><th></th><th>A</th><th>B</th>"
         "</tr></thead><tbody>\n";
    SourceRow(h, "Report", names.a, names.b);
    SourceRow(h, "Mode", a.mode, b.mode);
    SourceRow(h, "Source", a.source.kind, b.source.kind);
    SourceRow(h, "Path", a.source.path, b.source.path);
    SourceRow(h, "Profile", a.source.profile, b.source.profile);
    SourceRow(h, "Name", a.source.name, b.source.name);
    SourceRow(h, "Drive", Drive(a.source), Drive(b.source));
    SourceRow(h, "Started", a.started.value_or(""), b.started.value_or(""));
    SourceRow(h, "Clock", a.clock.value_or(""), b.clock.value_or(""));
    SourceRow(h, "Medium", MediumText(a), MediumText(b));
    const auto title = [](const report::RunReport& r) {
        return r.disc.title ? *r.disc.title : r.read ? r.read->volumeTitle.value_or("") : "";
    };
    SourceRow(h, "Title", title(a), title(b));
    SourceRow(h, "Sectors", Sectors(a), Sectors(b));
    const auto checksum = [](const report::RunReport& r) {
        return r.disc.checksum ? std::to_string(*r.disc.checksum) : std::string();
    };
    SourceRow(h, "Checksum", checksum(a), checksum(b));
    h += "</tbody></table>\n";
}

// A run's verdict: the screen's two lines, or what the hardware and read tests give instead.
std::string VerdictText(const report::RunReport& r) {
    if (r.verdict) {
        return r.verdict->first + " " + r.verdict->second;
    }
    if (r.hardware) {
        return r.hardware->refused
                   ? "refused: " + *r.hardware->refused
                   : r.hardware->synchro.value_or("") + " " + r.hardware->spindle.value_or("");
    }
    if (r.read) {
        const report::Coverage c{r.read->coverage.finished, r.read->coverage.sectors};
        const uint64_t tenths = c.Tenths().value_or(0);
        return "read " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
               "% of the disc, " + page::Counted(r.read->badAreas.size(), "bad area") + ", " +
               page::Counted(r.read->slowZones.size(), "slow zone");
    }
    return {};
}

void Verdicts(std::string& h, const report::RunReport& a, const report::RunReport& b) {
    h += "<h2>Verdicts</h2>\n<table class=\"wide\"><thead><tr><th>Run</th><th>Verdict</th>"
         "<th>Exit status</th></tr></thead><tbody>\n";
    for (const auto& [letter, r] : {std::pair{"A", &a}, std::pair{"B", &b}}) {
        h += std::string("<tr><th scope=\"row\">") + letter + "</th>" +
             Cell(Escaped(VerdictText(*r))) + Cell(std::to_string(r->exitCode), true) + "</tr>\n";
    }
    h += "</tbody></table>\n";
}

std::string KindName(const std::string& kind) {
    static constexpr const char* kNames[][2] = {{"error", "error zone"},
                                                {"unstable", "unstable zone"},
                                                {"bad", "bad area"},
                                                {"slow", "slow zone"}};
    for (const auto& [name, words] : kNames) {
        if (kind == name) {
            return words;
        }
    }
    return kind;
}

void Changes(std::string& h, const report::Comparison& c) {
    h += "<h2>Changes</h2>\n";
    if (c.changes.empty()) {
        h += "<p class=\"note\">Every zone and area is as it was.</p>\n";
        return;
    }
    h += "<table class=\"wide\"><thead><tr><th>Kind</th><th>Change</th><th>First sector</th>"
         "<th>Sectors</th><th>Changed</th><th>Files</th></tr></thead><tbody>\n";
    for (const report::ZoneChange& z : c.changes) {
        std::string files;
        for (const std::string& f : z.files) {
            files += "<li>" + Escaped(f) + "</li>";
        }
        h += "<tr>" + Cell(Escaped(KindName(z.kind))) + Cell(Escaped(z.change)) +
             Cell(std::to_string(z.first), true) + Cell(std::to_string(z.sectors), true) +
             Cell(std::to_string(z.changed), true) +
             Cell(files.empty() ? std::string() : "<ul class=\"files\">" + files + "</ul>") +
             "</tr>\n";
    }
    h += "</tbody></table>\n";
}

void Figures(std::string& h, const report::Comparison& c) {
    if (c.figures.empty()) {
        return;
    }
    h += "<h2>Figures</h2>\n<table class=\"wide\"><thead><tr><th>Figure</th><th>A</th>"
         "<th>B</th></tr></thead><tbody>\n";
    for (const report::FigurePair& f : c.figures) {
        h += "<tr><th scope=\"row\">" + Escaped(f.name) + "</th>" + Cell(FigureText(f.a), true) +
             Cell(FigureText(f.b), true) + "</tr>\n";
    }
    h += "</tbody></table>\n";
}

}  // namespace

Page ComparePage(const report::RunReport& a, const report::RunReport& b,
                 const report::Comparison& c, const ComparedNames& names) {
    Page page;
    std::string svg;
    if (c.notComparable.empty()) {
        const Drawn drawn = DrawComparison(a, b, c, names, Format::Svg);
        if (!drawn.error.empty()) {
            page.error = drawn.error;
            return page;
        }
        svg = drawn.bytes;
    }
    std::string title = "TREVIK " + (c.mode.empty() ? b.mode : c.mode) + " test compared";
    if (b.disc.title) {
        title += ": " + *b.disc.title;
    } else if (b.read && b.read->volumeTitle) {
        title += ": " + *b.read->volumeTitle;
    }
    std::string h = page::PageHead(title);
    const int status = c.Status();
    const char* kind = status == report::kCompareNoWorse
                           ? "verdict-good"
                           : (status == report::kCompareWorse ? "verdict-bad" : "verdict-warn");
    h += std::string("<div class=\"verdict ") + kind + "\">";
    if (status == report::kCompareNotComparable) {
        h += "<p>The runs cannot be compared</p><p>" + Escaped(c.notComparable) + "</p>";
    } else {
        h += c.worse ? "<p>B is worse than A</p>" : "<p>B is no worse than A</p>";
    }
    h += "<p>Exit status " + std::to_string(status) + "</p></div>\n";
    Sources(h, a, b, names);
    h += "<h2>Disc</h2>\n";
    if (!c.notComparable.empty()) {
        h += "<p>Not comparable: " + Escaped(c.notComparable) + ".</p>\n";
    } else {
        std::string facts;
        for (const std::string& fact : c.identity) {
            facts += (facts.empty() ? "" : ", ") + fact;
        }
        h += facts.empty() ? "<p>Neither report gives the disc's identity to check.</p>\n"
                           : "<p>The same disc in both runs: " + Escaped(facts) + ".</p>\n";
        h += c.sameSource ? "<p>One source read both runs.</p>\n"
                          : "<p>Two sources read the disc.</p>\n";
    }
    Verdicts(h, a, b);
    if (c.notComparable.empty()) {
        Changes(h, c);
        Figures(h, c);
        h += "<h2>Plot</h2>\n<div class=\"plot\">\n";
        h += page::InlineSvg(svg, "plot of both runs");
        h += "</div>\n";
    } else {
        h += "<p class=\"note\">No plot: runs that cannot be compared are not drawn on one set "
             "of axes.</p>\n";
    }
    h += "<p class=\"note\">Written by " + Escaped(b.tool.name + " " + b.tool.version) +
         " from the runs' reports.</p>\n</body>\n</html>\n";
    page.html = std::move(h);
    return page;
}

}  // namespace plot
