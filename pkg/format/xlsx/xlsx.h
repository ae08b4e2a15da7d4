// Workbook conversion: table markup in, one XLSX workbook out.
//
// `fromHTML` starts a thread that reads table events from the markup, builds the whole workbook
// in memory (cells typed by setCellValue, spans merged, rows sized by line count, columns by the
// Calibri advance widths) and then writes it into an in-memory pipe, whose reading end it
// returns. Nothing is written before the markup has been read to its end or to its first
// failure; a failure of the markup is not returned, the workbook read so far is written, and one
// log line names what stopped the reading ("Stopped reading the markup early, writing what came
// before: " and the cause, quoted and cut at 1 KiB).
//
// Markup that goes beyond what a sheet can hold (a cell past column XFD, a colspan over 16384, a
// row past 1048576) ends the reading like malformed markup does. A colspan below 1 takes one
// column. The cells that a span covers cost no memory (see workbook.h). Events that come before
// the first table start have nowhere to go and are dropped.
//
// Threads: the conversion thread owns the workbook and all conversion state; two helpers read and
// type the events ahead of it (TypedEvents) and one compresses the archive (ZipWriter). They share
// batches through bounded queues, and the conversion thread shares only the pipe with the reader
// of the returned stream. `in` must stay readable until the returned stream ends; it is not
// closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/format/xlsx/workbook.h"
#include "pkg/platform/error.h"
#include "pkg/platform/io.h"

namespace korvane::format::xlsx {

enum mode : int { single = 0, multiple = 1 };

// The name of the one sheet of single mode (a build setting). The program sets it before any
// conversion starts; it is read-only afterwards.
extern std::string singleSheetName;

std::shared_ptr<platform::ReadCloser> fromHTML(std::shared_ptr<platform::Reader> in, mode m);
std::shared_ptr<platform::ReadCloser> FromHTMLSingleSheet(std::shared_ptr<platform::Reader> in);
std::shared_ptr<platform::ReadCloser> FromHTMLMultipleSheet(std::shared_ptr<platform::Reader> in);

// Converts the markup read from `in` and writes the workbook to `out`; returns the writer's
// error. A sheet that cannot be added (an invalid single sheet name) logs "Failed to add sheet: "
// and the reason and ends the process with status 2.
[[nodiscard]] platform::Error copyAsXLSX(platform::Writer& out, platform::Reader& in, mode m);

std::shared_ptr<const Style> fontStyle(double size, std::string name);
// Width in widths of the digit "0": the Calibri advance widths of all code points, scaled.
double calculateWidth(std::string_view s);
// Number of lines: line feeds plus one.
int64_t calculateHeight(std::string_view s);

}  // namespace korvane::format::xlsx
