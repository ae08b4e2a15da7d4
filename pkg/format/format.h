// The output-format registry: the five output formats of the service and the lookup of the
// format a conversion request names in its query parameter "format".
//
// The records and the two maps are complete once static initialisation of this module is over
// and never change afterwards, so any number of threads may read them without a lock (code that
// runs during static initialisation of other modules must not read them). FromRequest returns
// copies.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "pkg/platform/http/http.h"
#include "pkg/platform/io.h"

namespace korvane::format {

// Turns a stream of table markup into a stream of output. Never fails itself: failures arrive
// as a read error of the result or as the result of closing it. Closing the result releases the
// markup stream.
using Converter = std::function<std::shared_ptr<platform::ReadCloser>(std::shared_ptr<platform::ReadCloser>)>;

struct Format {
  std::string Name;      // the value of the query parameter "format"
  std::string Ext;       // file-name extension with its dot
  std::string MIMEType;  // content type of the output
  Converter FromHTML;    // empty only in the empty record
};

extern const Format XML;
extern const Format CSV;
extern const Format HTML;
extern const Format XLSXSingleSheet;
extern const Format XLSXMultipleSheets;

extern const std::map<std::string, Format> FromName;  // five entries
extern const std::map<std::string, Format> FromExt;   // ".csv", ".xml", ".xlsx" (multiple), ".html"

// The format named by the first value of "format" in the raw query (without "?"):
// XLSXMultipleSheets when it is absent or empty, the record of that exact name, or the empty
// record and false for an unknown name.
std::pair<Format, bool> FromRequest(std::string_view rawQuery);
std::pair<Format, bool> FromRequest(const platform::http::Request& r);

}  // namespace korvane::format
