// Tests only: one part of a workbook archive, read back with libarchive.
#pragma once

#include <string>

#include <archive.h>
#include <archive_entry.h>

namespace korvane::format::xlsx {

// The contents of the entry `name` of the ZIP archive `zip`, or "(no NAME)" when it has none.
inline std::string ReadPart(const std::string& zip, const std::string& name) {
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  std::string out = "(no " + name + ")";
  if (archive_read_open_memory(a, zip.data(), zip.size()) == ARCHIVE_OK) {
    struct archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
      if (name != archive_entry_pathname(e)) continue;
      out.clear();
      char buf[65536];
      la_ssize_t n;
      while ((n = archive_read_data(a, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
      break;
    }
  }
  archive_read_free(a);
  return out;
}

}  // namespace korvane::format::xlsx
