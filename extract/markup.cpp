#include "extract/markup.h"

#include <filesystem>

#include <fmt/format.h>

namespace korvane::extract {
namespace {

std::string Escape(std::string_view s, bool attribute) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\'': out += attribute ? "&#39;" : "'"; break;
      default:
        if (u < 0x20 || u == 0x7f) break;
        out += ch;
    }
  }
  return out;
}

}  // namespace

std::string EscapeText(std::string_view s) { return Escape(s, false); }
std::string EscapeAttribute(std::string_view s) { return Escape(s, true); }

std::string DocumentStart(int page_count) {
  return fmt::format("<document page-count=\"{}\">\n", page_count);
}

std::string DocumentEnd() { return "</document>\n"; }

std::string PageMarkup(int number, const Grid& grid, std::string_view filename) {
  std::string out = fmt::format("<page number=\"{}\">\n", number);
  if (!grid.rows.empty()) {
    out += fmt::format(
        "<table id=\"page-{0}-table-1\" data-filename=\"{1}\" data-page=\"{0}\" "
        "data-table=\"1\">\n",
        number, EscapeAttribute(filename));
    for (const auto& row : grid.rows) {
      out += "<tr>";
      int col = 0;
      for (const auto& cell : row.cells) {
        for (; col < cell.col; ++col) out += "<td></td>";
        if (cell.span > 1) {
          out += fmt::format("<td colspan=\"{}\">", cell.span);
        } else {
          out += "<td>";
        }
        // The lines of a wrapped cell.
        std::string_view text = cell.text;
        for (size_t nl; (nl = text.find('\n')) != std::string_view::npos;) {
          out += EscapeText(text.substr(0, nl));
          out += "<br/>";
          text.remove_prefix(nl + 1);
        }
        out += EscapeText(text);
        out += "</td>";
        col = cell.col + cell.span;
      }
      for (; col < row.columns; ++col) out += "<td></td>";
      out += "</tr>\n";
    }
    out += "</table>\n";
  }
  out += "</page>\n";
  return out;
}

std::string ExceptionMarkup(std::string_view type, std::string_view data) {
  return fmt::format("<exception type=\"{}\" data=\"{}\"></exception>\n", EscapeAttribute(type),
                     EscapeAttribute(data));
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  std::filesystem::path p(path);
  // "dir/sub/" names "sub": trailing separators leave an empty last element.
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p.has_filename() ? p.filename().string() : "/";
}

}  // namespace korvane::extract
