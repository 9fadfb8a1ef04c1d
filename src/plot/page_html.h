#pragma once
// What the report page of one run and the page of two runs compared are made of: the head that
// forbids every load, the style for a screen, a phone and print, and the plot as an element.

#include <string>
#include <string_view>

namespace plot::page {

// The page from its doctype to its first heading, title (escaped here) in both.
std::string PageHead(std::string_view title);

// An SVG file as an element of the page: without its XML declaration, its size left to the
// style so that it scales to the page, labelled for a reader.
std::string InlineSvg(const std::string& svg, std::string_view label);

}  // namespace plot::page
