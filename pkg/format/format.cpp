#include "pkg/format/format.h"

#include "pkg/format/csv/csv.h"
#include "pkg/format/table/transform_html.h"
#include "pkg/format/xlsx/bridge.h"
#include "pkg/platform/url/url.h"

namespace korvane::format {

namespace {

std::shared_ptr<platform::ReadCloser> identity(std::shared_ptr<platform::ReadCloser> in) { return in; }

const char kXLSXType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

}  // namespace

// Defined before the maps in this file, so they are initialised first.
const Format XML{"xml", ".xml", "application/xml", identity};
const Format CSV{"csv", ".csv", "text/csv", csv::FromHTML};
const Format HTML{"html", ".html", "text/html; charset=utf-8", table::TransformHTMLPipeForOutput};
const Format XLSXSingleSheet{"xlsx-single", ".xlsx", kXLSXType, xlsx::FromHTMLSingleSheetSeparateProcess};
const Format XLSXMultipleSheets{"xlsx-multiple", ".xlsx", kXLSXType, xlsx::FromHTMLMultipleSheetSeparateProcess};

namespace {

// Inserted in this order; of two records with one key the later one stays.
std::map<std::string, Format> byKey(std::string Format::*key) {
  std::map<std::string, Format> m;
  for (const Format* f : {&CSV, &XML, &XLSXSingleSheet, &XLSXMultipleSheets, &HTML}) m[f->*key] = *f;
  return m;
}

}  // namespace

const std::map<std::string, Format> FromName = byKey(&Format::Name);
const std::map<std::string, Format> FromExt = byKey(&Format::Ext);

std::pair<Format, bool> FromRequest(std::string_view rawQuery) {
  // Dropped pieces are not reported: a dropped "format" piece names no format.
  std::string name = platform::url::ParseQuery(rawQuery).values.Get("format");
  if (name.empty()) return {XLSXMultipleSheets, true};
  auto it = FromName.find(name);
  if (it == FromName.end()) return {Format{}, false};
  return {it->second, true};
}

std::pair<Format, bool> FromRequest(const platform::http::Request& r) { return FromRequest(r.RawQuery); }

}  // namespace korvane::format
