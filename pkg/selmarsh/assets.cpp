/*
 * Looks up files in constant tables and decompresses them on request. Asset goes through assetIn,
 * which finds the name by binary search and calls the entry's accessor; the accessor leads back
 * here through newAsset to bindataRead, which does the decompression. MustAsset turns a failure
 * into the end of the process. AssetDir uses the separate tree instead and touches no compressed
 * data. Both lookups depend on their tables being sorted by name.
 */
#include "pkg/selmarsh/assets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "pkg/platform/gzip/reader.h"
#include "pkg/platform/quote.h"
#include "pkg/selmarsh/assets_internal.h"

namespace korvane::selmarsh {
namespace {

using platform::Error;
using platform::Result;

// Decompressed buffers are sized from the trailer's length up to this much at once; beyond it
// they grow as the data comes.
constexpr size_t kMaxReserve = 16u << 20;
// Doubling a capacity of zero would get nowhere; this minimum lets the buffer grow from any size.
constexpr size_t kMinPiece = 4096;

std::string canonical(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

Error notFound(std::string_view name) { return platform::Errorf("Asset {} not found", name); }

}  // namespace

const bintree* bintree::Child(std::string_view name) const {
  // lower_bound gives the first child not less than name, which may be a different one, hence the
  // equality check below.
  auto it = std::lower_bound(Children.begin(), Children.end(), name,
                             [](const bintreeChild& c, std::string_view n) { return c.name < n; });
  return it != Children.end() && it->name == name ? it->node : nullptr;
}

Result<std::string> bindataRead(std::string_view data, std::string_view name) {
  // Puts the quoted name in front of the message and keeps err as the cause, so callers can still
  // test for a particular decoder error.
  auto wrap = [&](const Error& err) {
    return platform::WrapError(fmt::format("read {}: {}", platform::Quote(name), err.message()), err);
  };
  auto gz = platform::gzip::NewReader(data);
  if (!gz) return wrap(gz.error());
  std::string out;
  out.reserve(std::min<size_t>(platform::gzip::Reader::SizeHint(data), kMaxReserve));
  Error copyErr;
  for (;;) {
    // Read straight into the buffer's spare room, growing it only when full: sized from the
    // trailer, the read that fills it also reports the end.
    if (out.size() == out.capacity()) out.reserve(std::max(2 * out.size(), kMinPiece));
    size_t at = out.size();
    // Growing to the capacity allocates nothing; it makes the spare room writable for Read.
    out.resize(out.capacity());
    auto [n, err] = (*gz)->Read(std::span<char>(out.data() + at, out.size() - at));
    // Cut back to what was really read before looking at err, so bytes that arrive together with
    // the end of the data are kept.
    out.resize(at + n);
    if (err) {
      if (err != platform::ErrEOF) copyErr = err;
      break;
    }
  }
  // The reader is closed after a failed read too, and the read error then takes precedence.
  Error closeErr = (*gz)->Close();
  if (copyErr) return wrap(copyErr);
  if (closeErr) return closeErr;
  return out;
}

// The size and digest are recorded as the caller gives them, not computed from the decompressed
// bytes.
Result<asset> newAsset(std::string_view data, std::string_view name, int64_t size, const std::array<uint8_t, 32>& digest) {
  auto bytes = bindataRead(data, name);
  if (!bytes) return bytes.error();
  bindataFileInfo info{std::string(name), size, kAssetMode,
                       std::chrono::system_clock::time_point(std::chrono::seconds(kAssetModTime))};
  return asset{std::move(*bytes), std::move(info), digest};
}

Result<std::string> assetIn(std::span<const bindataEntry> table, std::string_view name) {
  const std::string canon = canonical(name);
  auto it = std::lower_bound(table.begin(), table.end(), std::string_view(canon),
                             [](const bindataEntry& e, std::string_view n) { return e.name < n; });
  // The search uses the slash form, but the message repeats the name as the caller wrote it.
  if (it == table.end() || it->name != canon) return notFound(name);
  auto a = it->func();
  if (!a) return platform::Errorf("Asset {} can't read by error: {}", name, a.error().message());
  return std::move(a->bytes);
}

Result<std::string> Asset(std::string_view name) { return assetIn(_bindata, name); }

std::string MustAsset(std::string_view name) {
  auto content = Asset(name);
  if (!content) {
    std::string msg = fmt::format("asset: Asset({}): {}\n", name, content.error().message());
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    // _Exit need not flush stdio buffers, so the message is flushed first.
    std::fflush(stderr);
    // Other threads may run; end without static destructors.
    std::_Exit(2);
  }
  return std::move(*content);
}

Result<std::vector<std::string>> AssetDir(std::string_view name) {
  const bintree* node = &_bintree;
  if (!name.empty()) {
    const std::string canon = canonical(name);
    std::string_view rest = canon;
    for (;;) {
      size_t slash = rest.find('/');
      // Without a slash, substr takes the whole rest as the last element. "css/" leaves an empty
      // element after "css", which matches no child, so a trailing slash fails.
      node = node->Child(rest.substr(0, slash));
      if (!node) return notFound(name);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  // The walk may end on a file, which has an accessor and cannot be listed.
  if (node->Func) return notFound(name);
  std::vector<std::string> names;
  names.reserve(node->Children.size());
  for (const auto& c : node->Children) names.emplace_back(c.name);
  return names;
}

}  // namespace korvane::selmarsh
