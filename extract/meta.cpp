#include "extract/meta.h"

#include <msgpack.hpp>

namespace korvane::extract {

std::string EncodeMeta(const Meta& meta) {
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  pk.pack(kMetaVersion);
  pk.pack_map(4);
  pk.pack(std::string("Pages"));
  pk.pack(meta.Pages);
  pk.pack(std::string("Creator"));
  pk.pack(meta.Creator);
  pk.pack(std::string("Producer"));
  pk.pack(meta.Producer);
  pk.pack(std::string("Error"));
  pk.pack(meta.Error);
  return std::string(buf.data(), buf.size());
}

}  // namespace korvane::extract
