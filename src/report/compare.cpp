#include "report/compare.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

// A zone of either kind of test, by its sectors.
struct Span {
    uint64_t first = 0;
    uint64_t sectors = 0;
    std::vector<std::string> files;
    uint64_t End() const { return first + sectors; }
};

// The merged zones where the report has them (a report written before they were recorded has
// only the test's own per-step zones).
std::vector<Span> SurfaceSpans(const RunReport& r, const std::string& kind) {
    const std::vector<Zone>& zones = r.mergedZones.empty() ? r.zones : r.mergedZones;
    std::vector<Span> spans;
    for (const Zone& z : zones) {
        if (z.kind == kind) {
            spans.push_back({z.first, z.length, z.files});
        }
    }
    return spans;
}

std::vector<Span> ReadSpans(const std::vector<ReadZone>& zones) {
    std::vector<Span> spans;
    for (const ReadZone& z : zones) {
        spans.push_back({z.first, z.sectors, z.files});
    }
    return spans;
}

// The sectors the spans hold, as stretches in order that neither overlap nor touch.
std::vector<std::pair<uint64_t, uint64_t>> Union(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& x, const Span& y) { return x.first < y.first; });
    std::vector<std::pair<uint64_t, uint64_t>> joined;  // first, end
    for (const Span& s : spans) {
        if (s.sectors == 0) {
            continue;
        }
        if (!joined.empty() && s.first <= joined.back().second) {
            joined.back().second = std::max(joined.back().second, s.End());
        } else {
            joined.emplace_back(s.first, s.End());
        }
    }
    return joined;
}

// The sectors of span that the stretches hold.
uint64_t Covered(const Span& span, const std::vector<std::pair<uint64_t, uint64_t>>& stretches) {
    // The first stretch that ends after the span's first sector.
    auto at = std::upper_bound(
        stretches.begin(), stretches.end(), span.first,
        [](uint64_t sector, const std::pair<uint64_t, uint64_t>& s) { return sector < s.second; });
    uint64_t covered = 0;
    for (; at != stretches.end() && at->first < span.End(); ++at) {
        covered += std::min(at->second, span.End()) - std::max(at->first, span.first);
    }
    return covered;
}

bool Overlap(const Span& x, const Span& y) {
    return x.first < y.End() && y.first < x.End();
}

// B's spans of one kind against A's: each of B new, grown, shrunk or as it was (not listed),
// and each of A that no span of B overlaps gone. A span of A that lost sectors counts them
// to the first span of B it overlaps, so a zone that split in two is shrunk once.
std::vector<ZoneChange> SpanChanges(const std::string& kind, std::vector<Span> a,
                                    std::vector<Span> b,
                                    const std::vector<std::pair<uint64_t, uint64_t>>& readInB) {
    const auto byFirst = [](const Span& x, const Span& y) { return x.first < y.first; };
    std::sort(a.begin(), a.end(), byFirst);
    std::sort(b.begin(), b.end(), byFirst);
    const auto unionA = Union(a);
    const auto unionB = Union(b);
    std::vector<uint64_t> lost(b.size(), 0);
    std::vector<ZoneChange> changes;
    for (const Span& s : a) {
        const auto hit =
            std::find_if(b.begin(), b.end(), [&](const Span& t) { return Overlap(s, t); });
        const uint64_t missing = s.sectors - Covered(s, unionB);
        if (hit == b.end()) {
            // Gone only where B read the zone's sectors: a test that stopped at its twentieth
            // error, or a read broken off, may never have come there.
            const bool read = Covered(s, readInB) > 0;
            changes.push_back(
                {kind, read ? "gone" : "unread", s.first, s.sectors, s.sectors, s.files});
        } else {
            lost[static_cast<size_t>(hit - b.begin())] += missing;
        }
    }
    for (size_t i = 0; i < b.size(); ++i) {
        const Span& s = b[i];
        const bool seen =
            std::any_of(a.begin(), a.end(), [&](const Span& t) { return Overlap(s, t); });
        const uint64_t added = s.sectors - Covered(s, unionA);
        if (!seen) {
            changes.push_back({kind, "new", s.first, s.sectors, s.sectors, s.files});
        } else if (added > 0) {
            changes.push_back({kind, "grown", s.first, s.sectors, added, s.files});
        } else if (lost[i] > 0) {
            changes.push_back({kind, "shrunk", s.first, s.sectors, lost[i], s.files});
        }
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ZoneChange& x, const ZoneChange& y) { return x.first < y.first; });
    return changes;
}

// The sectors B's surface test read without an error, as stretches in order.
std::vector<std::pair<uint64_t, uint64_t>> SurfaceRead(const RunReport& r) {
    std::vector<Span> steps;
    for (const Step& step : r.steps) {
        if (step.result == 0) {
            steps.push_back({step.sector, step.count, {}});
        }
    }
    return Union(std::move(steps));
}

// The sectors B's read test finished; a report without its area list read the whole disc
// unless it was broken off.
std::vector<std::pair<uint64_t, uint64_t>> ReadFinished(const Read& r) {
    std::vector<Span> finished;
    if (r.areaList) {
        for (const ReadArea& area : *r.areaList) {
            if (area.state == "finished") {
                finished.push_back({area.first, area.sectors, {}});
            }
        }
    } else if (r.ended == "finished") {
        finished.push_back({0, r.sectors, {}});
    }
    return Union(std::move(finished));
}

std::optional<double> Number(const std::optional<int64_t>& value) {
    return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
}
std::optional<double> Number(const std::optional<uint32_t>& value) {
    return value ? std::optional<double>(*value) : std::nullopt;
}

// How bad a run's verdict is, by the batch run's exit status: a clean disc, unstable tracks,
// read errors, a failed test (or a disc whose descriptors could not be read, or a faulty
// drive). Empty for a run that gave no verdict to rank (broken off, refused, no disc).
std::optional<int> VerdictRank(int exitCode) {
    switch (exitCode) {
        case 0:
            return 0;
        case 80:
            return 1;
        case 81:
            return 2;
        case 82:
        case 86:
        case 87:
            return 3;
        default:
            return std::nullopt;
    }
}

std::string Quoted(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : "none";
}
std::string Text(const std::optional<int64_t>& value) {
    return value ? std::to_string(*value) : "none";
}

// Adds the identity line of one fact to c, or says why the discs differ.
void Identity(Comparison& c, const std::string& name, const std::string& a, const std::string& b,
              bool known) {
    if (!known) {
        return;
    }
    if (a == b) {
        c.identity.push_back(name + " " + a);
    } else if (c.notComparable.empty()) {
        c.notComparable = "different discs: " + name + " " + a + " and " + b;
    }
}

void SurfaceFigures(Comparison& c, const RunReport& a, const RunReport& b) {
    std::vector<std::string> names;
    for (const RunReport* r : {&a, &b}) {
        for (const Pass& p : r->passes) {
            if (std::find(names.begin(), names.end(), p.name) == names.end()) {
                names.push_back(p.name);
            }
        }
    }
    const auto seconds = [](const RunReport& r, const std::string& name) {
        for (const Pass& p : r.passes) {
            if (p.name == name) {
                return Number(p.seconds);
            }
        }
        return std::optional<double>();
    };
    for (const std::string& name : names) {
        c.figures.push_back({name + " seconds", seconds(a, name), seconds(b, name)});
    }
    const Summary& x = a.summary;
    const Summary& y = b.summary;
    c.figures.push_back({"fatalErrors", Number(x.fatalErrors), Number(y.fatalErrors)});
    c.figures.push_back({"unstableTracks", Number(x.unstableTracks), Number(y.unstableTracks)});
    c.figures.push_back({"rateKbs", Number(x.rateKbs), Number(y.rateKbs)});
    c.figures.push_back({"scanSeconds", Number(x.scanSeconds), Number(y.scanSeconds)});
}

void ReadFigures(Comparison& c, const Read& a, const Read& b) {
    c.figures.push_back({"averageKbs", a.rates.averageKbs, b.rates.averageKbs});
    c.figures.push_back({"innerKbs", a.rates.innerKbs, b.rates.innerKbs});
    c.figures.push_back({"outerKbs", a.rates.outerKbs, b.rates.outerKbs});
    c.figures.push_back({"averageX", a.rates.averageX, b.rates.averageX});
    constexpr double kUsPerSecond = 1e6;
    c.figures.push_back({"seconds", static_cast<double>(a.timeUs) / kUsPerSecond,
                         static_cast<double>(b.timeUs) / kUsPerSecond});
    c.figures.push_back({"finished", static_cast<double>(a.coverage.finished),
                         static_cast<double>(b.coverage.finished)});
}

void HardwareFigures(Comparison& c, const Hardware& a, const Hardware& b) {
    const auto values = [](const Hardware& h, const std::string& name) {
        for (const Figure& f : h.figures) {
            if (f.name == name) {
                return f.values;
            }
        }
        return std::vector<int64_t>();
    };
    std::vector<std::string> names;
    for (const Hardware* h : {&a, &b}) {
        for (const Figure& f : h->figures) {
            if (std::find(names.begin(), names.end(), f.name) == names.end()) {
                names.push_back(f.name);
            }
        }
    }
    for (const std::string& name : names) {
        const std::vector<int64_t> x = values(a, name);
        const std::vector<int64_t> y = values(b, name);
        for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
            const std::string label =
                std::max(x.size(), y.size()) > 1 ? name + "[" + std::to_string(i) + "]" : name;
            c.figures.push_back(
                {label,
                 i < x.size() ? std::optional<double>(static_cast<double>(x[i])) : std::nullopt,
                 i < y.size() ? std::optional<double>(static_cast<double>(y[i])) : std::nullopt});
        }
    }
}

std::string FigureText(const std::optional<double>& value) {
    if (!value) {
        return "-";
    }
    char text[32];
    // Whole figures (seconds, counts, most rates) without a fraction; the others to a tenth.
    const bool whole = std::trunc(*value) == *value;
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%.1f", *value);
    return text;
}

}  // namespace

Comparison Compare(const RunReport& a, const RunReport& b) {
    Comparison c;
    c.mode = b.mode;
    if (a.mode != b.mode) {
        c.notComparable = "different modes: " + a.mode + " and " + b.mode;
        return c;
    }
    const Disc& x = a.disc;
    const Disc& y = b.disc;
    Identity(c, "title", Quoted(x.title), Quoted(y.title), x.title && y.title);
    Identity(c, "sectors", Text(x.sectors), Text(y.sectors), x.sectors && y.sectors);
    Identity(c, "checksum", Text(x.checksum), Text(y.checksum), x.checksum && y.checksum);
    if (a.medium && b.medium) {
        const auto medium = [](const Medium& m) {
            return m.kind + " of " + std::to_string(m.layers) +
                   (m.layers == 1 ? " layer" : " layers");
        };
        Identity(c, "medium", medium(*a.medium), medium(*b.medium), true);
    }
    if (a.read && b.read) {
        Identity(c, "read sectors", std::to_string(a.read->sectors),
                 std::to_string(b.read->sectors), true);
        Identity(c, "volume title", Quoted(a.read->volumeTitle), Quoted(b.read->volumeTitle),
                 a.read->volumeTitle && b.read->volumeTitle);
    }
    if (!c.notComparable.empty()) {
        return c;
    }
    const Source& s = a.source;
    const Source& t = b.source;
    c.sameSource = s.kind == t.kind && s.path == t.path && s.profile == t.profile &&
                   s.vendor == t.vendor && s.model == t.model && s.revision == t.revision;

    const auto surfaceRead = SurfaceRead(b);
    for (const char* kind : {"error", "unstable"}) {
        for (ZoneChange& z :
             SpanChanges(kind, SurfaceSpans(a, kind), SurfaceSpans(b, kind), surfaceRead)) {
            c.changes.push_back(std::move(z));
        }
    }
    if (a.read && b.read) {
        const auto finished = ReadFinished(*b.read);
        // A bad area B did not finish is still bad, or not read: never gone.
        for (ZoneChange& z : SpanChanges("bad", ReadSpans(a.read->badAreas),
                                         ReadSpans(b.read->badAreas), finished)) {
            c.changes.push_back(std::move(z));
        }
        for (ZoneChange& z : SpanChanges("slow", ReadSpans(a.read->slowZones),
                                         ReadSpans(b.read->slowZones), finished)) {
            c.changes.push_back(std::move(z));
        }
        ReadFigures(c, *a.read, *b.read);
    } else if (a.hardware && b.hardware) {
        HardwareFigures(c, *a.hardware, *b.hardware);
    } else {
        SurfaceFigures(c, a, b);
    }

    const auto verdict = [](const RunReport& r) {
        return r.verdict ? r.verdict->first + " " + r.verdict->second : std::string();
    };
    c.verdictA = verdict(a);
    c.verdictB = verdict(b);
    c.exitA = a.exitCode;
    c.exitB = b.exitCode;
    const std::optional<int> rankA = VerdictRank(a.exitCode);
    const std::optional<int> rankB = VerdictRank(b.exitCode);
    c.worseVerdict = rankA && rankB && *rankB > *rankA;
    c.worse =
        c.worseVerdict || std::any_of(c.changes.begin(), c.changes.end(), [](const ZoneChange& z) {
            return (z.kind == "error" || z.kind == "bad") &&
                   (z.change == "new" || z.change == "grown");
        });
    return c;
}

std::string CompareText(const Comparison& c) {
    if (!c.notComparable.empty()) {
        return "not comparable: " + c.notComparable + "\n";
    }
    std::string text = "mode: " + c.mode + "\n";
    std::string disc;
    for (const std::string& fact : c.identity) {
        disc += (disc.empty() ? "" : ", ") + fact;
    }
    text += "disc: " + (disc.empty() ? std::string("no identity to check") : disc) + "\n";
    text += c.sameSource ? "source: the same in both runs\n" : "source: two sources\n";
    static constexpr const char* kKindNames[][2] = {{"error", "error zone"},
                                                    {"unstable", "unstable zone"},
                                                    {"bad", "bad area"},
                                                    {"slow", "slow zone"}};
    for (const ZoneChange& z : c.changes) {
        std::string name = z.kind;
        for (const auto& [kind, words] : kKindNames) {
            if (z.kind == kind) {
                name = words;
            }
        }
        char line[160];
        std::snprintf(line, sizeof line, "%s %s at sector %" PRIu64 ", %" PRIu64 " sectors",
                      name.c_str(), z.change.c_str(), z.first, z.sectors);
        text += line;
        if (z.change == "grown" || z.change == "shrunk") {
            text += " (" + std::string(z.change == "grown" ? "+" : "-") +
                    std::to_string(z.changed) + ")";
        }
        for (size_t i = 0; i < z.files.size(); ++i) {
            text += (i == 0 ? ": " : ", ") + z.files[i];
        }
        text += "\n";
    }
    if (c.changes.empty()) {
        text += "zones: as they were\n";
    }
    if (!c.figures.empty()) {
        char line[160];
        std::snprintf(line, sizeof line, "%-24s %12s %12s\n", "figure", "A", "B");
        text += line;
        for (const FigurePair& f : c.figures) {
            std::snprintf(line, sizeof line, "%-24s %12s %12s\n", f.name.c_str(),
                          FigureText(f.a).c_str(), FigureText(f.b).c_str());
            text += line;
        }
    }
    text += "verdict A: " + (c.verdictA.empty() ? std::string("none") : c.verdictA) + " (exit " +
            std::to_string(c.exitA) + ")\n";
    text += "verdict B: " + (c.verdictB.empty() ? std::string("none") : c.verdictB) + " (exit " +
            std::to_string(c.exitB) + ")\n";
    text += c.worse ? "B is worse than A\n" : "B is no worse than A\n";
    return text;
}

}  // namespace report
