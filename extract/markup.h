// The table markup that korvane-html writes: `document`, `page`, `table`, `tr`, `td` and the
// `exception` element of a failure. Each function returns one complete piece of text, so the
// program can write and flush it page by page.
#pragma once

#include <string>
#include <string_view>

#include "extract/layout.h"

namespace korvane::extract {

// Text content: "&", "<" and ">" as references; control characters, which the text layer
// never means as content, are dropped.
std::string EscapeText(std::string_view s);
// An attribute value in double quotes: also the double quote and the apostrophe.
std::string EscapeAttribute(std::string_view s);

std::string DocumentStart(int page_count);
std::string DocumentEnd();
// One `page` element; it holds one `table` covering the page when the grid has rows. A line
// feed in a cell's text is a `br` element.
// `filename` is the PDF's last path element.
std::string PageMarkup(int number, const Grid& grid, std::string_view filename);
std::string ExceptionMarkup(std::string_view type, std::string_view data);

// The last element of a path: the text after the last "/" once trailing "/" are dropped;
// "." for an empty path, "/" for a path of "/" only.
std::string BaseName(std::string_view path);

}  // namespace korvane::extract
