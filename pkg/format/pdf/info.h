// The metadata runner: runs leafpress on a PDF, reads the metadata it prints in MessagePack and
// classifies a failed document.
//
// NewInfo returns, beside the `Info`, ErrIncorrectPassword (an encrypted file without the right
// password), ErrDamaged (a damaged file or no PDF), an ErrUnknown for every other failure of a
// started run, or the start failure itself. leafpress has always been reaped when NewInfo
// returns. Calls share nothing and may run on any threads at once.
//
// leafpress's error output is classified as it passes, all of it, but only its first
// kMaxErrorOutputKept bytes are kept: `Info::Error` and the text of ErrUnknown hold that prefix
// and, when more came, a last line "[N more bytes of error output cut]".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <msgpack.hpp>

#include "pkg/platform/error.h"
#include "pkg/platform/io.h"
#include "pkg/platform/result.h"

namespace korvane::format::pdf {

// The most of leafpress's error output that NewInfo keeps.
inline constexpr size_t kMaxErrorOutputKept = 64 << 10;

class ErrIncorrectPassword : public platform::ErrorValue {
 public:
  std::string message() const override { return "incorrect password"; }
  std::string_view type_name() const override { return "pdf.ErrIncorrectPassword"; }
};

class ErrDamaged : public platform::ErrorValue {
 public:
  std::string message() const override { return "pdf damaged"; }
  std::string_view type_name() const override { return "pdf.ErrDamaged"; }
};

class ErrUnknown : public platform::ErrorValue {
 public:
  ErrUnknown(platform::Error err, platform::Error exitErr, std::string stderrText)
      : err(std::move(err)), exitErr(std::move(exitErr)), stderr_(std::move(stderrText)) {}
  std::string message() const override;
  std::string_view type_name() const override { return "*pdf.ErrUnknown"; }

  const platform::Error err;      // the reading failure, or the run's failure when reading worked
  const platform::Error exitErr;  // the run's failure when reading failed too; else empty
  const std::string stderr_;      // leafpress's error output, as Info::Error holds it
};

// A MessagePack reader over a stream: reads ahead into its own buffer and yields one complete
// top-level value at a time, as soon as its last byte has arrived.
class MsgReader {
 public:
  explicit MsgReader(platform::Reader& r) : r_(r) {}
  platform::Result<msgpack::object_handle> Next();

 private:
  platform::Reader& r_;
  msgpack::unpacker pac_;
  bool pending_ = false;  // bytes of an incomplete value are buffered
};

struct Info {
  int64_t Pages = 0;
  std::string Creator;
  std::string Producer;
  std::string Error;  // leafpress's error output, its first kMaxErrorOutputKept bytes

  // Decodes one MessagePack map into this Info. Fields decoded before a failure are kept.
  platform::Error DecodeMsg(MsgReader& r);
};

std::pair<Info, platform::Error> NewInfo(const std::string& fileName);

// Reads the output version and the metadata map.
std::pair<Info, platform::Error> parseLeafpressMeta(platform::Reader& r);

// s without its NUL characters.
std::string sanitizeField(std::string_view s);

}  // namespace korvane::format::pdf
