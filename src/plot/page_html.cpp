#include "plot/page_html.h"

#include "plot/report_page.h"

namespace plot::page {

namespace {

constexpr const char* kStyle = R"(
:root { color-scheme: light; }
body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 0 auto; max-width: 64rem;
       padding: 1rem; color: #1a1a1a; background: #fff; line-height: 1.4; }
h1 { font-size: 1.5rem; margin: 0 0 .5rem; }
h2 { font-size: 1.15rem; margin: 1.5rem 0 .5rem; border-bottom: 1px solid #ccc; }
.verdict { padding: .75rem 1rem; color: #fff; border-radius: .3rem; font-weight: bold;
           -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.verdict p { margin: 0; }
.verdict-good { background: #2e7d32; }
.verdict-warn { background: #ef6c00; }
.verdict-bad { background: #c62828; }
table { border-collapse: collapse; width: 100%; margin: .25rem 0; }
th, td { text-align: left; padding: .2rem .5rem; border-bottom: 1px solid #e5e5e5;
         vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.plot svg { width: 100%; height: auto; display: block; }
/* The plot's lines keep their width when a narrow page scales the drawing down. */
.plot svg path { vector-effect: non-scaling-stroke; }
.files { margin: 0; padding-left: 1rem; word-break: break-all; }
.note { color: #555; }
@media (max-width: 40rem) {
  body { padding: .5rem; font-size: .95rem; }
  .wide { display: block; overflow-x: auto; }
  th, td { padding: .15rem .3rem; }
}
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; }
  h2 { break-after: avoid; }
  .plot, table, .verdict { break-inside: avoid; }
}
)";

}  // namespace

std::string PageHead(std::string_view title) {
    std::string head =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    head += EscapeHtml(title);
    head += "</title>\n<style>";
    head += kStyle;
    head += "</style>\n</head>\n<body>\n<h1>";
    head += EscapeHtml(title);
    head += "</h1>\n";
    return head;
}

std::string InlineSvg(const std::string& svg, std::string_view label) {
    std::string out = svg;
    if (out.rfind("<?xml", 0) == 0) {
        out.erase(0, out.find('\n') + 1);
    }
    const size_t start = out.find("<svg");
    const size_t end = out.find('>', start);
    if (start == std::string::npos || end == std::string::npos) {
        return {};
    }
    std::string head = out.substr(start, end - start);
    for (const char* attribute : {" width=\"", " height=\""}) {
        const size_t at = head.find(attribute);
        if (at != std::string::npos) {
            head.erase(at, head.find('"', at + std::string_view(attribute).size()) + 1 - at);
        }
    }
    head += " role=\"img\" aria-label=\"" + EscapeHtml(label) + "\"";
    return out.substr(0, start) + head + out.substr(end);
}

std::string Counted(uint64_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace plot::page
