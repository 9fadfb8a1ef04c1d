#pragma once
// What the report page of one run and the page of two runs compared are made of: the head that
// forbids every load, the style for a screen, a phone and print, and the plot as an element.

#include <cstdint>
#include <string>
#include <string_view>

namespace plot::page {

// The page from its doctype to its first heading, title (escaped here) in both.
std::string PageHead(std::string_view title);

// An SVG file as an element of the page: without its XML declaration, its size left to the
// style so that it scales to the page, labelled for a reader.
std::string InlineSvg(const std::string& svg, std::string_view label);

// A count with its noun, in the plural unless the count is one: "1 bad area", "2 bad areas".
std::string Counted(uint64_t count, std::string_view noun);

}  // namespace plot::page
