#pragma once
// Two runs of one disc compared from their reports: the same disc read twice ("is it
// decaying?") or read by two drives ("which reads it better?"). What the second run (B) found
// that the first (A) did not, what it no longer found, their figures side by side and their
// verdicts; and one status a script can act on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/run_report.h"

namespace report {

// The statuses of a comparison, as trevik-report --compare exits with them.
constexpr int kCompareNoWorse = 0;
constexpr int kCompareWorse = 1;
constexpr int kCompareNotComparable = 2;

// One zone or area of B against the zones of its kind in A, or one of A that B no longer has.
struct ZoneChange {
    std::string kind;  // "error", "unstable" (the surface tests), "bad", "slow" (the read test)
    // "new", "grown", "shrunk", "gone"; "unread" for a zone of A where B read no sector (a
    // test stopped at its twentieth error, a read broken off).
    std::string change;
    // The zone in B; for "gone" and "unread" the zone in A.
    uint64_t first = 0;
    uint64_t sectors = 0;
    // Its sectors that the other run's zones of the kind do not hold: for "new" and "grown"
    // those B added, for "shrunk" and "gone" those A had and B no longer has.
    uint64_t changed = 0;
    std::vector<std::string> files;
    bool operator==(const ZoneChange&) const = default;
};

// One figure of both runs; empty where a run has none.
struct FigurePair {
    std::string name;  // e.g. "FLUSH seconds", "averageKbs"
    std::optional<double> a;
    std::optional<double> b;
    bool operator==(const FigurePair&) const = default;
};

struct Comparison {
    // Empty when the runs can be compared; else why not (different discs, different modes).
    std::string notComparable;
    std::string mode;
    // The disc's identity as both runs give it ("title", "sectors", "checksum", ...), and
    // whether one source (the same drive, image or profile) read both.
    std::vector<std::string> identity;
    bool sameSource = false;
    std::vector<ZoneChange> changes;  // by kind, then in the order of their first sector
    std::vector<FigurePair> figures;
    // The verdict's two lines, joined, and the exit status of each run.
    std::string verdictA;
    std::string verdictB;
    int exitA = 0;
    int exitB = 0;
    bool worseVerdict = false;
    // A new or grown error zone or bad area, or a worse verdict.
    bool worse = false;
    int Status() const {
        if (!notComparable.empty()) {
            return kCompareNotComparable;
        }
        return worse ? kCompareWorse : kCompareNoWorse;
    }
};

// B against A. Runs of different modes, or of discs whose identity (title, sectors,
// checksum; for the read test the medium, its sectors and its volume title) disagrees, are not
// compared.
Comparison Compare(const RunReport& a, const RunReport& b);

// The comparison as the lines trevik-report prints, each ending in a newline.
std::string CompareText(const Comparison& comparison);

}  // namespace report
