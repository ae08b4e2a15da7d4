#include "pkg/format/pdf/info.h"

#include <limits>

#include "pkg/format/pdf/discard.h"
#include "pkg/format/pdf/error_output.h"
#include "pkg/platform/command.h"
#include "pkg/platform/log.h"
#include "pkg/platform/quote.h"

namespace korvane::format::pdf {

using platform::Error;

std::string ErrUnknown::message() const {
  if (exitErr) {
    return fmt::format("pdf: unknown error {} (exit: {}) (stderr: {})", err.message(), exitErr.message(),
                       platform::Quote(stderr_));
  }
  return fmt::format("pdf: unknown error {} (stderr: {})", err.message(), platform::Quote(stderr_));
}

std::string sanitizeField(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

platform::Result<msgpack::object_handle> MsgReader::Next() {
  constexpr size_t kChunk = 4096;
  for (;;) {
    msgpack::object_handle oh;
    try {
      if (pac_.next(oh)) {
        pending_ = pac_.nonparsed_size() > 0;
        return oh;
      }
    } catch (const std::exception& e) {
      return platform::Errorf("msgpack: {}", e.what());
    }
    pac_.reserve_buffer(kChunk);
    platform::IOResult res = r_.Read(std::span<char>(pac_.buffer(), pac_.buffer_capacity()));
    if (res.n > 0) {
      pac_.buffer_consumed(res.n);
      pending_ = true;
    }
    if (res.err) {
      if (res.n > 0) continue;  // parse what came with the error first
      if (res.err == platform::ErrEOF) return pending_ ? platform::ErrUnexpectedEOF : platform::ErrEOF;
      return res.err;
    }
  }
}

namespace {

std::string_view typeName(const msgpack::object& o) {
  switch (o.type) {
    case msgpack::type::NIL: return "nil";
    case msgpack::type::BOOLEAN: return "bool";
    case msgpack::type::POSITIVE_INTEGER: return "uint";
    case msgpack::type::NEGATIVE_INTEGER: return "int";
    case msgpack::type::FLOAT32: return "float32";
    case msgpack::type::FLOAT64: return "float64";
    case msgpack::type::STR: return "str";
    case msgpack::type::BIN: return "bin";
    case msgpack::type::ARRAY: return "array";
    case msgpack::type::MAP: return "map";
    case msgpack::type::EXT: return "ext";
  }
  return "unknown";
}

Error typeError(std::string_view want, const msgpack::object& o) {
  return platform::Errorf("msgpack: wanted {}, got {}", want, typeName(o));
}

platform::Result<int64_t> readInt(const msgpack::object& o) {
  if (o.type == msgpack::type::NEGATIVE_INTEGER) return o.via.i64;
  if (o.type != msgpack::type::POSITIVE_INTEGER) return typeError("integer", o);
  if (o.via.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return platform::Errorf("msgpack: integer {} overflows int64", o.via.u64);
  }
  return static_cast<int64_t>(o.via.u64);
}

platform::Result<std::string> readStr(const msgpack::object& o) {
  if (o.type != msgpack::type::STR) return typeError("str", o);
  return std::string(o.via.str.ptr, o.via.str.size);
}

}  // namespace

Error Info::DecodeMsg(MsgReader& r) {
  auto next = r.Next();
  if (!next) return next.error();
  const msgpack::object& m = next->get();
  if (m.type != msgpack::type::MAP) return typeError("map", m);
  for (uint32_t i = 0; i < m.via.map.size; ++i) {
    const msgpack::object_kv& kv = m.via.map.ptr[i];
    std::string_view key;
    if (kv.key.type == msgpack::type::STR) {
      key = {kv.key.via.str.ptr, kv.key.via.str.size};
    } else if (kv.key.type == msgpack::type::BIN) {
      key = {kv.key.via.bin.ptr, kv.key.via.bin.size};
    } else {
      return typeError("str key", kv.key);
    }
    if (key.empty()) return platform::NewError("msgpack: short read: empty key");
    auto named = [&](const platform::Error& e) { return platform::Errorf("{}: {}", key, e.message()); };
    if (key == "Pages") {
      auto v = readInt(kv.val);
      if (!v) return named(v.error());
      Pages = *v;
    } else if (key == "Creator" || key == "Producer" || key == "Error") {
      auto v = readStr(kv.val);
      if (!v) return named(v.error());
      (key == "Creator" ? Creator : key == "Producer" ? Producer : Error) = std::move(*v);
    }
    // Other keys: the value, nested maps and arrays included, is skipped.
  }
  return {};
}

std::pair<Info, Error> parseLeafpressMeta(platform::Reader& r) {
  MsgReader reader(r);
  auto first = reader.Next();
  if (!first) return {Info{}, first.error()};
  auto version = readInt(first->get());
  if (!version) return {Info{}, version.error()};
  if (*version != 1) {
    platform::Logf("warning: parseLeafpressMeta not tested for leafpress output version {}, only {}.", *version, 1);
  }
  Info info;
  Error err = info.DecodeMsg(reader);
  info.Creator = sanitizeField(info.Creator);
  info.Producer = sanitizeField(info.Producer);
  return {std::move(info), err};
}

namespace {

// The texts of leafpress's error output that classify a failed document.
constexpr std::string_view kIncorrectPassword = "Incorrect password";
constexpr std::string_view kFailedToOpen = "Failed to open: 2\n";
constexpr std::string_view kMayNotBePDF = "May not be a PDF file";

// leafpress's error output as it passes: its first kMaxErrorOutputKept bytes, and whether the
// classifying texts came by anywhere in it.
class errorOutput : public platform::Writer {
 public:
  errorOutput() : prefix_(kept_, kMaxErrorOutputKept), watch_({kIncorrectPassword, kFailedToOpen, kMayNotBePDF}) {}
  platform::IOResult Write(std::string_view p) override {
    (void)watch_.Write(p);
    return prefix_.Write(p);
  }
  bool incorrectPassword() const { return watch_.Seen(0); }
  bool failedToOpen() const { return watch_.Seen(1); }
  bool mayNotBePDF() const { return watch_.Seen(2); }

  // The kept prefix, and a last line saying how much was cut, if anything was.
  std::string text() const {
    std::string t = kept_->str();
    if (prefix_.Dropped() == 0) return t;
    if (!prefix_.AtLineStart()) t.push_back('\n');
    t += fmt::format("[{} more bytes of error output cut]\n", prefix_.Dropped());
    return t;
  }

 private:
  std::shared_ptr<platform::StringWriter> kept_ = std::make_shared<platform::StringWriter>();
  PrefixWriter prefix_;
  TextWatch watch_;
};

Error classify(const errorOutput& errOut, const std::string& text, const Error& readErr, const Error& waitErr) {
  if (errOut.incorrectPassword()) return Error::Make<ErrIncorrectPassword>();
  if (errOut.failedToOpen()) return Error::Make<ErrDamaged>();
  if (errOut.mayNotBePDF()) return waitErr ? Error::Make<ErrDamaged>() : Error();
  if (readErr) return Error::Make<ErrUnknown>(readErr, waitErr, text);
  if (waitErr) return Error::Make<ErrUnknown>(waitErr, Error(), text);
  return {};
}

}  // namespace

std::pair<Info, Error> NewInfo(const std::string& fileName) {
  platform::Command cmd("leafpress", {"--meta-only", fileName});
  auto errOut = std::make_shared<errorOutput>();
  cmd.Stderr = errOut;
  auto out = cmd.StdoutPipe();
  if (!out) return {Info{}, out.error()};
  if (Error err = cmd.Start()) return {Info{}, err};

  auto [info, readErr] = parseLeafpressMeta(**out);
  if (readErr) (void)cmd.Kill();
  // Whatever follows the map is read and dropped, so leafpress never blocks on a full pipe.
  discard(**out);
  Error waitErr = cmd.Wait();
  info.Error = errOut->text();
  Error err = classify(*errOut, info.Error, readErr, waitErr);
  return {std::move(info), err};
}

}  // namespace korvane::format::pdf
