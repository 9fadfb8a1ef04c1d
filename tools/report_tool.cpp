// trevik-report: a saved JSON report read back, and its plot and report page made from it,
// as the program makes them at the end of a run; or two saved reports of one disc compared.
//
//   trevik-report REPORT.json [--plot FILE.png|.svg|.pdf] [--html FILE.html]
//   trevik-report --compare A.json B.json [--plot FILE.png|.svg|.pdf] [--html FILE.html]
//   trevik-report --db FILE --discs | --history DISC [--plot FILE] | --decaying [--since DATE]
//                 | --export DIR   (report_shelf.cpp)
//
// Exit status: 0 written; 64 a bad command line (or an output that names the report or the
// other output); 65 a file that is not a report of format 1; 66 a report that cannot be
// read; 73 an output that cannot be drawn or written. A comparison exits 0 when B is no worse
// than A, 1 when it is worse, 2 when the two cannot be compared, with its outputs written; 73 an
// output that cannot be written; 64 a bad command line.

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/output_check.h"
#include "host/output_file.h"
#include "host/terminal_text.h"
#include "plot/compare_plot.h"
#include "plot/plot.h"
#include "plot/report_page.h"
#include "report/compare.h"
#include "report/report_json.h"
#include "report_shelf.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitNotAReport = 65;
constexpr int kExitNoInput = 66;
constexpr int kExitCannotWrite = 73;

constexpr const char* kUsage =
    "usage: trevik-report REPORT.json [--plot FILE.png|.svg|.pdf] [--html FILE.html]\n"
    "       trevik-report --compare A.json B.json [--plot FILE.png|.svg|.pdf] [--html FILE.html]\n";

constexpr const char* kHelp =
    "\n"
    "Exit status: 0 written; 64 a bad command line; 65 a file that is not a report of\n"
    "format 1; 66 a report that cannot be read; 73 an output that cannot be written.\n"
    "\n"
    "--compare A.json B.json compares two runs of one disc (read twice, or by two drives):\n"
    "its zones and bad areas new, grown, shrunk or gone in B, the figures side by side and\n"
    "the verdicts. --plot draws both runs on one set of axes, --html writes the comparison's\n"
    "page; runs that cannot be compared get the page that says why, and no plot. Exit status:\n"
    "0 B is no worse than A; 1 B is worse (a new or grown error zone or bad area, or a worse\n"
    "verdict); 2 the runs cannot be compared (different discs, different modes, a file that is\n"
    "not a report or cannot be read: then nothing is written); 73 an output that cannot be\n"
    "written; 64 a bad command line (an output that names a report or the other output).\n";

using report_tool::Say;
using report_tool::WriteWhole;

// Reads a saved report, or says why not.
std::optional<report::RunReport> Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in || in.bad()) {
        Say("cannot read the report '" + path + "'");
        return std::nullopt;
    }
    report::ReadReport read = report::FromJson(text.str());
    if (!read.error.empty()) {
        Say("'" + path + "' is not a report of format " + std::to_string(report::kFormatVersion) +
            ": " + read.error);
        return std::nullopt;
    }
    return std::move(read.report);
}

// Writes the comparison's plot or page to path; false, having said why, when it cannot.
bool WriteOutput(const std::string& path, const std::string& what, const std::string& bytes,
                 const std::string& error) {
    const std::string why = error.empty() ? WriteWhole(path, bytes) : error;
    if (!why.empty()) {
        Say("cannot write the " + what + " '" + path + "': " + why);
        return false;
    }
    return true;
}

int CompareReports(const std::string& first, const std::string& second, const std::string& plotPath,
                   const std::string& htmlPath) {
    if (!plotPath.empty() && !plot::FormatOf(plotPath)) {
        Say("--plot: '" + plotPath + "' is not a .png, .svg or .pdf file by its name");
        return kExitUsage;
    }
    for (const std::string* out : {&plotPath, &htmlPath}) {
        for (const std::string* in : {&first, &second}) {
            if (!out->empty() && host::SameFile(*out, *in)) {
                Say("'" + *out + "' would overwrite the report '" + *in + "'");
                return kExitUsage;
            }
        }
    }
    if (!plotPath.empty() && host::SameFile(plotPath, htmlPath)) {
        Say("--plot and --html name the same file");
        return kExitUsage;
    }
    const std::optional<report::RunReport> a = Load(first);
    const std::optional<report::RunReport> b = Load(second);
    if (!a || !b) {
        return report::kCompareNotComparable;
    }
    const report::Comparison comparison = report::Compare(*a, *b);
    std::printf("A: %s\nB: %s\n", host::TerminalText(first).c_str(),
                host::TerminalText(second).c_str());
    // Line by line: the files of a zone come from the disc and are shown escaped.
    std::istringstream lines(report::CompareText(comparison));
    for (std::string line; std::getline(lines, line);) {
        std::printf("%s\n", host::TerminalText(line).c_str());
    }
    std::fflush(stdout);
    const plot::ComparedNames names{first, second};
    bool written = true;
    if (!plotPath.empty()) {
        if (!comparison.notComparable.empty()) {
            // Runs of two discs or two modes have no axes in common: the page says why.
            Say("no plot: the runs cannot be compared");
        } else {
            const plot::Drawn drawn =
                plot::DrawComparison(*a, *b, comparison, names, *plot::FormatOf(plotPath));
            written = WriteOutput(plotPath, "plot", drawn.bytes, drawn.error) && written;
        }
    }
    if (!htmlPath.empty()) {
        const plot::Page page = plot::ComparePage(*a, *b, comparison, names);
        written = WriteOutput(htmlPath, "comparison page", page.html, page.error) && written;
    }
    return written ? comparison.Status() : kExitCannotWrite;
}

}  // namespace

int main(int argc, char** argv) {
    // The shelf's commands read a database, not a report: their own command line.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--db") {
            return report_tool::RunShelf(argc, argv);
        }
    }
    std::string input, plotPath, htmlPath;
    std::vector<std::string> compared;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--compare" && i + 2 < argc && compared.empty()) {
            compared = {argv[i + 1], argv[i + 2]};
            i += 2;
        } else if ((arg == "--plot" || arg == "--html") && i + 1 < argc && argv[i + 1][0] != '\0') {
            (arg == "--plot" ? plotPath : htmlPath) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(report_tool::kShelfUsage, stdout);
            std::fputs(kHelp, stdout);
            std::fputs(report_tool::kShelfHelp, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
            Say("'" + std::string(arg) + "': not an option of this tool");
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
    }
    if (!compared.empty()) {
        if (!input.empty()) {
            Say("--compare takes its two reports and no other input");
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
        return CompareReports(compared[0], compared[1], plotPath, htmlPath);
    }
    if (input.empty() || (plotPath.empty() && htmlPath.empty())) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (!plotPath.empty() && !plot::FormatOf(plotPath)) {
        Say("--plot: '" + plotPath + "' is not a .png, .svg or .pdf file by its name");
        return kExitUsage;
    }
    for (const std::string* out : {&plotPath, &htmlPath}) {
        if (!out->empty() && host::SameFile(*out, input)) {
            Say("'" + *out + "' would overwrite the report '" + input + "'");
            return kExitUsage;
        }
    }
    if (!plotPath.empty() && host::SameFile(plotPath, htmlPath)) {
        Say("--plot and --html name the same file");
        return kExitUsage;
    }

    std::ifstream in(input, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in || in.bad()) {
        Say("cannot read the report '" + input + "'");
        return kExitNoInput;
    }
    const report::ReadReport read = report::FromJson(text.str());
    if (!read.error.empty()) {
        Say("'" + input + "' is not a report of format " + std::to_string(report::kFormatVersion) +
            ": " + read.error);
        return kExitNotAReport;
    }
    int code = 0;
    if (!plotPath.empty()) {
        const plot::Drawn drawn = plot::Draw(read.report, *plot::FormatOf(plotPath));
        const std::string error =
            drawn.error.empty() ? WriteWhole(plotPath, drawn.bytes) : drawn.error;
        if (!error.empty()) {
            Say("cannot write the plot '" + plotPath + "': " + error);
            code = kExitCannotWrite;
        }
    }
    if (!htmlPath.empty()) {
        const plot::Page page = plot::ReportPage(read.report);
        const std::string error = page.error.empty() ? WriteWhole(htmlPath, page.html) : page.error;
        if (!error.empty()) {
            Say("cannot write the report page '" + htmlPath + "': " + error);
            code = kExitCannotWrite;
        }
    }
    return code;
}
