// A test double of the service's asset store: named files and directories in memory, behind the
// two lookup functions that NewAssetFS takes. For tests only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pkg/platform/http/fs.h"

namespace korvane::platform::http {

// A small store in the shape of the service's: names without a leading "/", directories by
// their children, "not found" in the texts of missing names.
struct FakeStore {
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<std::string>> dirs;
  std::string broken;  // a name whose read fails

  AssetFunc Asset() {
    return [this](const std::string& name) -> Result<std::string> {
      if (name == broken) return NewError("Asset " + name + " can't read by error: unexpected EOF");
      auto it = files.find(name);
      if (it == files.end()) return NewError("Asset " + name + " not found");
      return it->second;
    };
  }
  AssetDirFunc AssetDir() {
    return [this](const std::string& name) -> Result<std::vector<std::string>> {
      auto it = dirs.find(name);
      if (it == dirs.end()) return NewError("Asset " + name + " not found");
      return it->second;
    };
  }
};

}  // namespace korvane::platform::http
