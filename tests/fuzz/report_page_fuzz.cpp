// A saved report, any bytes, as trevik-report takes it: what reads as a report is drawn as a
// PNG and an SVG and made into the report page. Besides the sanitizers' findings, a drawing
// that fails, a page without its plot, or a page where a text of the report comes out as
// markup (a "<" that the report's own texts brought in) is one.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "plot/plot.h"
#include "plot/report_page.h"
#include "report/report_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const report::ReadReport read =
        report::FromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read.error.empty()) {
        return 0;
    }
    // A small picture: the same drawing, and quicker to fill.
    const plot::Drawn png = plot::Draw(read.report, plot::Format::Png, {320, 200});
    if (!png.error.empty() || png.bytes.rfind("\x89PNG", 0) != 0) {
        fuzz::Finding("the PNG plot of a report was not drawn");
    }
    const plot::Page page = plot::ReportPage(read.report);
    if (!page.error.empty() || page.html.find("<svg") == std::string::npos) {
        fuzz::Finding("the report page was not made with its plot");
    }
    // The page's own markup holds no script, image or link: any of them came from a text.
    for (const char* markup : {"<script", "<img", "<a ", "<iframe", "<link"}) {
        if (page.html.find(markup) != std::string::npos) {
            fuzz::Finding("a text of the report came out as markup");
        }
    }
    return 0;
}
