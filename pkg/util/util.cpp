#include "pkg/util/util.h"

#include "pkg/platform/log.h"

namespace korvane::util {

void LogCloseError(const std::function<platform::Error()>& doClose, std::vector<std::string_view> fmtString) {
  platform::Error err = doClose();
  if (!err) return;
  if (fmtString.size() == 1) {
    platform::Logf("{}: {}", fmtString[0], err.message());
    return;
  }
  platform::Logf("Error closing object: {} {}", err.type_name(), err.message());
}

void SetPdeathsig(platform::Command& cmd, int signal) {
  if (!cmd.SysProcAttr) cmd.SysProcAttr = std::make_unique<platform::SysProcAttr>();
  cmd.SysProcAttr->Pdeathsig = signal;
}

}  // namespace korvane::util
