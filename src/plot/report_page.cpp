#include "plot/report_page.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "plot/page_html.h"
#include "plot/plot.h"
#include "report/outside_text.h"
#include "report/report_keys.h"

namespace plot {

namespace {

using page::InlineSvg;
using page::PageHead;

// The exit statuses of a run that ends well, and of one with unstable tracks only.
constexpr int kExitGood = 0;
constexpr int kExitUnstable = 80;

std::string Escaped(std::string_view text) {
    return EscapeHtml(text);
}

std::string Number(int64_t value) {
    return std::to_string(value);
}

std::string Count(uint64_t value) {
    return std::to_string(value);
}

template <typename T>
std::string OrDash(const std::optional<T>& value) {
    if (!value) {
        return "&#8211;";
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return Escaped(*value);
    } else {
        return Number(static_cast<int64_t>(*value));
    }
}

class Html {
  public:
    void Raw(std::string_view text) { out_ += text; }
    void Row(std::string_view name, const std::string& value, bool number = false) {
        out_ += "<tr><th scope=\"row\">";
        out_ += Escaped(name);
        out_ += number ? "</th><td class=\"n\">" : "</th><td>";
        out_ += value;
        out_ += "</td></tr>\n";
    }
    std::string& Text() { return out_; }

  private:
    std::string out_;
};

std::string VerdictClass(const report::RunReport& r) {
    if (r.exitCode == kExitGood) {
        return "verdict-good";
    }
    return r.exitCode == kExitUnstable ? "verdict-warn" : "verdict-bad";
}

void Identity(Html& h, const report::RunReport& r) {
    const report::Source& s = r.source;
    h.Raw("<h2>Drive and disc</h2>\n<table class=\"wide\">\n");
    h.Row("Source", Escaped(s.kind));
    if (!s.path.empty()) {
        h.Row("Path", Escaped(s.path));
    }
    if (!s.profile.empty()) {
        h.Row("Profile", Escaped(s.profile));
    }
    if (!s.name.empty()) {
        h.Row("Name", Escaped(s.name));
    }
    if (!s.vendor.empty() || !s.model.empty() || !s.revision.empty()) {
        h.Row("Drive", Escaped(s.vendor + " " + s.model + " " + s.revision));
    }
    if (r.medium) {
        h.Row("Medium", Escaped(r.medium->kind) + ", " + Number(r.medium->layers) +
                            (r.medium->layers == 1 ? " layer" : " layers"));
    }
    if (r.read) {
        // The read test leaves the program's disc panel empty: the disc is its volume title,
        // its medium and its size.
        if (r.read->volumeTitle) {
            h.Row("Title", Escaped(*r.read->volumeTitle));
        }
        h.Row("Sectors", Count(r.read->sectors), true);
        h.Raw("</table>\n");
        return;
    }
    const report::Disc& d = r.disc;
    h.Row("Title", OrDash(d.title));
    h.Row("Maker", OrDash(d.maker));
    h.Row("Comments", OrDash(d.comments));
    h.Row("Date", OrDash(d.date));
    h.Row("Sectors", OrDash(d.sectors), true);
    h.Row("KB", OrDash(d.kb), true);
    h.Row("Room used (%)", OrDash(d.roomUsed), true);
    h.Row("Sessions", OrDash(d.sessions), true);
    h.Row("Checksum", OrDash(d.checksum), true);
    h.Raw("</table>\n");
}

void Figures(Html& h, const report::RunReport& r) {
    if (r.hardware) {
        const report::Hardware& hw = *r.hardware;
        h.Raw("<h2>Figures</h2>\n<table class=\"wide\">\n");
        if (hw.refused) {
            h.Row("Refused", Escaped(*hw.refused));
        }
        if (hw.failedSector) {
            h.Row("Failed seek at sector", Number(*hw.failedSector), true);
        }
        h.Row("Synchro", OrDash(hw.synchro));
        h.Row("Spindle", OrDash(hw.spindle));
        for (const report::Figure& f : hw.figures) {
            std::string values;
            for (const int64_t v : f.values) {
                if (!values.empty()) {
                    values += ' ';
                }
                values += Number(v);
            }
            h.Row(f.name, values, true);
        }
        h.Raw("</table>\n");
        return;
    }
    h.Raw("<h2>Figures</h2>\n<table class=\"wide\">\n");
    for (const auto& key : report::keys::kSummaryValues) {
        h.Row(key.name, OrDash(r.summary.*key.field), true);
    }
    if (r.plan) {
        h.Row("Plan", Escaped(*r.plan));
    }
    if (r.leadout) {
        h.Row("Lead-out", Escaped(*r.leadout));
    }
    h.Raw("</table>\n");
    if (!r.passes.empty()) {
        h.Raw(
            "<table class=\"wide\"><thead><tr><th>Pass</th><th>First</th><th>Last</th>"
            "<th>Step</th><th>Steps</th><th>State</th><th>Seconds</th></tr></thead><tbody>\n");
        for (const report::Pass& p : r.passes) {
            h.Raw("<tr><td>" + Escaped(p.name) + "</td><td class=\"n\">" + Number(p.first) +
                  "</td><td class=\"n\">" + Number(p.last) + "</td><td class=\"n\">" +
                  Number(p.step) + "</td><td class=\"n\">" + Number(p.steps) + "</td><td>" +
                  Escaped(p.state) + "</td><td class=\"n\">" + OrDash(p.seconds) + "</td></tr>\n");
        }
        h.Raw("</tbody></table>\n");
    }
}

// The zones as a table: their kind, first sector, length and the files they hit.
void ZoneTable(Html& h, const std::vector<report::Zone>& zones) {
    h.Raw(
        "<table class=\"wide\"><thead><tr><th>Kind</th><th>First sector</th><th>Sectors</th>"
        "<th>Files</th></tr></thead><tbody>\n");
    for (const report::Zone& z : zones) {
        std::string files;
        for (const std::string& f : z.files) {
            files += "<li>" + Escaped(f) + "</li>";
        }
        h.Raw("<tr><td>" + Escaped(z.kind) + "</td><td class=\"n\">" + Number(z.first) +
              "</td><td class=\"n\">" + Number(z.length) + "</td><td>" +
              (files.empty() ? "&#8211;" : "<ul class=\"files\">" + files + "</ul>") +
              "</td></tr>\n");
    }
    h.Raw("</tbody></table>\n");
}

// The zones as the test listed them, step by step; then, where the report has them, the zones
// of one kind that touch or overlap merged into one, with the files of all they join.
void Zones(Html& h, const report::RunReport& r) {
    if (r.hardware) {
        return;
    }
    h.Raw("<h2>Zones</h2>\n");
    if (r.zones.empty()) {
        h.Raw("<p class=\"note\">No zone was listed.</p>\n");
        return;
    }
    ZoneTable(h, r.zones);
    if (!r.mergedZones.empty()) {
        h.Raw("<h3>Merged where they touch</h3>\n");
        ZoneTable(h, r.mergedZones);
    }
}

std::string Fixed(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

// A rate in KB/s with its x, or a dash where none was measured.
std::string Rate(const std::optional<double>& kbs, const std::optional<double>& x) {
    if (!kbs) {
        return "&#8211;";
    }
    return Fixed(*kbs, 0) + " KB/s" + (x ? " (" + Fixed(*x, 2) + "x)" : std::string());
}

// The share read, rounded down to a tenth as every coverage is: a disc not read whole never
// shows 100.0%.
std::string Percent(const report::ReadCoverage& c) {
    const uint64_t tenths = report::Coverage{c.finished, c.sectors}.Tenths().value_or(0);
    return Count(tenths / 10) + "." + Count(tenths % 10) + "%";
}

std::string FileList(const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& f : files) {
        list += "<li>" + Escaped(f) + "</li>";
    }
    return list.empty() ? "&#8211;" : "<ul class=\"files\">" + list + "</ul>";
}

// The read test's figures: what it read of the disc, its rates, its histogram and the map's
// states; then its bad areas and slow zones with the files they hit.
void ReadFigures(Html& h, const report::Read& read) {
    h.Raw("<h2>Figures</h2>\n<table class=\"wide\">\n");
    h.Row("Sectors read",
          Count(read.coverage.finished) + " of " + Count(read.coverage.sectors) + " (" +
              Percent(read.coverage) + ")",
          true);
    h.Row("Ended", Escaped(read.ended));
    h.Row("Time (s)", Fixed(static_cast<double>(read.timeUs) / 1e6, 1), true);
    h.Row("Requests", Count(read.requestCount), true);
    h.Row("Request (sectors)", Count(read.requestSectors), true);
    h.Row("Retries", Count(read.retries), true);
    if (read.layerBreak) {
        h.Row("Layer break (sector)", Count(*read.layerBreak), true);
    }
    const report::ReadRates& t = read.rates;
    h.Row("Average rate", Rate(t.averageKbs, t.averageX), true);
    h.Row("Inner rate", Rate(t.innerKbs, t.innerX) + " at sector " + Count(t.innerSector), true);
    h.Row("Outer rate", Rate(t.outerKbs, t.outerX) + " at sector " + Count(t.outerSector), true);
    h.Raw("</table>\n");
    const report::ReadHistogram& g = read.histogram;
    h.Raw(
        "<table class=\"wide\"><thead><tr><th>Requests taking</th><th>Count</th></tr></thead>"
        "<tbody>\n");
    h.Row("one revolution", Count(g.oneRevolution), true);
    h.Row("a few revolutions", Count(g.fewRevolutions), true);
    h.Row("longer", Count(g.slower), true);
    h.Row("failed", Count(g.failed), true);
    h.Raw("</tbody></table>\n");
    h.Raw(
        "<table class=\"wide\"><thead><tr><th>State</th><th>Sectors</th><th>Bytes</th>"
        "<th>Areas</th></tr></thead><tbody>\n");
    for (const report::ReadStateCount& c : read.areas) {
        h.Raw("<tr><td>" + Escaped(c.state) + "</td><td class=\"n\">" + Count(c.sectors) +
              "</td><td class=\"n\">" + Count(c.bytes) + "</td><td class=\"n\">" + Count(c.areas) +
              "</td></tr>\n");
    }
    h.Raw("</tbody></table>\n");

    h.Raw("<h2>Bad areas and slow zones</h2>\n");
    if (read.badAreas.empty() && read.slowZones.empty()) {
        h.Raw("<p class=\"note\">No bad area and no slow zone.</p>\n");
        return;
    }
    h.Raw(
        "<table class=\"wide\"><thead><tr><th>Kind</th><th>First sector</th><th>Sectors</th>"
        "<th>Rate</th><th>Files</th></tr></thead><tbody>\n");
    for (const auto* list : {&read.badAreas, &read.slowZones}) {
        for (const report::ReadZone& z : *list) {
            const bool bad = list == &read.badAreas;
            std::string rate = bad ? std::string("&#8211;") : Rate(z.kbs, z.x);
            if (!bad && z.expectedKbs) {
                rate += ", expected " + Fixed(*z.expectedKbs, 0) + " KB/s";
            }
            h.Raw(std::string("<tr><td>") + (bad ? "bad" : "slow") + "</td><td class=\"n\">" +
                  Count(z.first) + "</td><td class=\"n\">" + Count(z.sectors) +
                  "</td><td class=\"n\">" + rate + "</td><td>" + FileList(z.files) +
                  "</td></tr>\n");
        }
    }
    h.Raw("</tbody></table>\n");
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
    const std::string utf8 = report::OutsideText(std::string(text));
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Page ReportPage(const report::RunReport& r) {
    Page page;
    const Drawn svg = Draw(r, Format::Svg);
    if (!svg.error.empty()) {
        page.error = svg.error;
        return page;
    }
    std::string title = "TREVIK " + r.mode + " test";
    if (r.disc.title) {
        title += ": " + *r.disc.title;
    } else if (r.read && r.read->volumeTitle) {
        title += ": " + *r.read->volumeTitle;
    }
    Html h;
    h.Raw(PageHead(title));
    h.Raw("<div class=\"verdict " + VerdictClass(r) + "\">");
    if (r.verdict) {
        h.Raw("<p>" + Escaped(r.verdict->first) + "</p><p>" + Escaped(r.verdict->second) + "</p>");
    } else if (r.hardware) {
        h.Raw("<p>" + OrDash(r.hardware->synchro) + "</p><p>" + OrDash(r.hardware->spindle) +
              "</p>");
    } else if (r.read) {
        const report::Read& read = *r.read;
        h.Raw("<p>Read " + Percent(read.coverage) + " of the disc</p><p>" +
              page::Counted(read.badAreas.size(), "bad area") + ", " +
              page::Counted(read.slowZones.size(), "slow zone") + "</p>");
    } else {
        h.Raw("<p>No verdict</p>");
    }
    h.Raw("<p>Exit status " + Number(r.exitCode) + "</p></div>\n");
    if (r.endedEarly) {
        h.Raw("<p class=\"note\">Ended early: " + Escaped(*r.endedEarly) + "</p>\n");
    }
    Identity(h, r);
    if (r.read) {
        ReadFigures(h, *r.read);
    } else {
        Figures(h, r);
        Zones(h, r);
    }
    if (!r.warnings.empty()) {
        h.Raw("<h2>Warnings</h2>\n<ul>\n");
        for (const std::string& w : r.warnings) {
            h.Raw("<li>" + Escaped(w) + "</li>\n");
        }
        h.Raw("</ul>\n");
    }
    h.Raw("<h2>Plot</h2>\n<div class=\"plot\">\n");
    h.Raw(InlineSvg(svg.bytes, "plot of the run"));
    h.Raw("</div>\n<p class=\"note\">Written by ");
    h.Raw(Escaped(r.tool.name + " " + r.tool.version));
    h.Raw(" from the run's report.</p>\n</body>\n</html>\n");
    page.html = std::move(h.Text());
    return page;
}

}  // namespace plot
