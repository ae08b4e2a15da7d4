// The asset store: the service's web files (page templates, stylesheets, scripts, fonts, images
// and the icon), compiled into the program gzip-compressed and handed out by name.
//
// The files, their names and the directory tree are fixed at build time (pkg/selmarsh/gen makes
// the tables from web/, the npm packages and fonts-lato); nothing is read from disk at run time.
// Names are slash-separated paths without a leading "/" ("css/style.css"); a backslash counts as
// a slash. Every read decompresses the whole file anew and returns a buffer the caller owns;
// nothing is cached.
//
// Thread safety: the tables are constant and complete before main runs; every function may be
// called from any thread, any number of times.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/platform/result.h"

namespace korvane::selmarsh {

// The content of the file `name`. Fails with "Asset NAME not found" for a name the store lacks
// (directories included) and with "Asset NAME can't read by error: CAUSE" when the stored data
// does not decompress; NAME is `name` as passed.
platform::Result<std::string> Asset(std::string_view name);

// Asset for data that must be there: a failure prints "asset: Asset(NAME): MESSAGE" on standard
// error and ends the process with exit status 2.
std::string MustAsset(std::string_view name);

// The entry names of the directory `name` ("" is the root), in no particular order. Fails with
// "Asset NAME not found" for a path that leads nowhere or to a file. Decompresses nothing.
platform::Result<std::vector<std::string>> AssetDir(std::string_view name);

}  // namespace korvane::selmarsh
