// assetgen: writes the C++ source of the service's asset store (see pkg/selmarsh/assets_internal.h).
//
//   assetgen OUTPUT [-D MARKER=VALUE]... NAME=PATH...
//
// Each NAME=PATH stores the file PATH under the asset name NAME ("css/style.css"). In files whose
// name ends in ".html", every MARKER is replaced by VALUE, HTML-escaped. Each file is stored as one
// gzip member with the fixed header (no name, time 0, OS 255) and its SHA-256 digest; the
// directory tree follows from the names. The output depends on nothing but the arguments and the
// files' bytes, so two runs give the same source. Exit status 0, or 1 with a message.
#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pkg/platform/gzip/gzip.h"
#include "pkg/platform/html/escape.h"
#include "pkg/platform/io.h"

namespace {

struct Failure {
  std::string message;
};

struct Stored {
  std::string name, accessor, gz;
  size_t size = 0;
  std::array<unsigned char, 32> digest{};
};

// A directory of the tree being built; files are the entries of `files`.
struct Dir {
  std::map<std::string, Dir> dirs;
  std::map<std::string, const Stored*> files;
};

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Failure{"cannot open " + path};
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) throw Failure{"cannot read " + path};
  return ss.str();
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Segments of letters, digits, ".", "_" and "-", joined by single slashes; no "." or "..".
void CheckName(const std::string& name) {
  std::string_view rest = name;
  for (;;) {
    std::string_view seg = rest.substr(0, rest.find('/'));
    bool ok = !seg.empty() && seg != "." && seg != "..";
    for (char c : seg) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-');
    if (!ok) throw Failure{"invalid asset name " + name};
    if (seg.size() == rest.size()) return;
    rest.remove_prefix(seg.size() + 1);
  }
}

// "/", "." and "-" dropped and the next character upper-cased; a leading digit gets a "_".
std::string AccessorName(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '/' || c == '.' || c == '-') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  if (out.empty()) throw Failure{"no accessor name for " + name};
  if (std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(0, "_");
  return out;
}

std::string Gzip(const std::string& content) {
  korvane::platform::StringWriter dst;
  korvane::platform::gzip::Writer w(dst);
  if (auto r = w.Write(content); r.err) throw Failure{"gzip: " + r.err.message()};
  if (auto err = w.Close()) throw Failure{"gzip: " + err.message()};
  return dst.str();
}

std::array<unsigned char, 32> SHA256(const std::string& content) {
  std::array<unsigned char, 32> d{};
  unsigned int len = 0;
  if (!EVP_Digest(content.data(), content.size(), d.data(), &len, EVP_sha256(), nullptr) || len != d.size()) {
    throw Failure{"SHA-256 failed"};
  }
  return d;
}

// The bytes as adjacent string literals: printable ASCII as itself, the rest as octal escapes
// of three digits (so a following digit never joins an escape).
std::string Literal(std::string_view bytes) {
  std::string out = "    \"";
  size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 96) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      line += 1;
    } else {
      out += fmt::format("\\{:03o}", c);
      line += 4;
    }
  }
  return out + "\"";
}

void AddToTree(Dir& root, const Stored& s) {
  Dir* dir = &root;
  std::string_view rest = s.name;
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    std::string seg(rest.substr(0, slash));
    if (dir->files.count(seg)) throw Failure{"asset name " + s.name + " goes below a file"};
    dir = &dir->dirs[seg];
  }
  std::string leaf(rest);
  if (dir->dirs.count(leaf) || dir->files.count(leaf)) throw Failure{"asset name " + s.name + " given twice or also a directory"};
  dir->files[leaf] = &s;
}

// Writes the nodes of `dir`, children first; returns the name of the array of its children.
std::string EmitDir(const Dir& dir, std::string& out, int& counter) {
  std::map<std::string, std::string> children;  // entry name -> node variable
  for (const auto& [name, sub] : dir.dirs) {
    std::string kids = EmitDir(sub, out, counter);
    std::string node = fmt::format("kNode{}", counter++);
    out += fmt::format("constexpr bintree {}{{nullptr, {}}};\n", node, kids);
    children[name] = node;
  }
  for (const auto& [name, s] : dir.files) {
    std::string node = fmt::format("kNode{}", counter++);
    out += fmt::format("constexpr bintree {}{{{}, {{}}}};\n", node, s->accessor);
    children[name] = node;
  }
  std::string kids = fmt::format("kChildren{}", counter++);
  out += fmt::format("constexpr bintreeChild {}[] = {{\n", kids);
  for (const auto& [name, node] : children) out += fmt::format("    {{\"{}\", &{}}},\n", name, node);
  out += "};\n";
  return kids;
}

std::string Generate(const std::map<std::string, Stored>& stored) {
  std::string out =
      "// Generated by assetgen (pkg/selmarsh/gen) at build time; do not edit. The service's web files,\n"
      "// each one gzip member, with their accessors and tables; see assets_internal.h.\n"
      "#include \"pkg/selmarsh/assets_internal.h\"\n\n"
      "namespace korvane::selmarsh {\n"
      "namespace {\n\n"
      "using platform::Result;\n\n";
  for (const auto& [name, s] : stored) {
    out += fmt::format("// {}: {} bytes, {} stored.\n", name, s.size, s.gz.size());
    out += fmt::format("constexpr std::string_view _{}{{\n{},\n    {}}};\n", s.accessor, Literal(s.gz), s.gz.size());
    std::string digest;
    for (size_t i = 0; i < s.digest.size(); i++) digest += fmt::format("{}0x{:02x}", i ? ", " : "", s.digest[i]);
    out += fmt::format("Result<asset> {}() {{\n  return newAsset(_{}, \"{}\", {},\n                  {{{}}});\n}}\n\n",
                       s.accessor, s.accessor, name, s.size, digest);
  }
  out += "constexpr bindataEntry kBindata[] = {\n";
  for (const auto& [name, s] : stored) out += fmt::format("    {{\"{}\", {}, _{}}},\n", name, s.accessor, s.accessor);
  out += "};\n\n// The directory tree, children before their parents.\n";
  Dir root;
  for (const auto& [name, s] : stored) AddToTree(root, s);
  int counter = 0;
  std::string rootKids = EmitDir(root, out, counter);
  out += "\n}  // namespace\n\n";
  out += "constinit const std::span<const bindataEntry> _bindata{kBindata};\n";
  out += fmt::format("constinit const bintree _bintree{{nullptr, {}}};\n\n", rootKids);
  out += "}  // namespace korvane::selmarsh\n";
  return out;
}

void WriteAtomically(const std::string& path, const std::string& content) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    f.close();
    if (!f) throw Failure{"cannot write " + tmp};
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) throw Failure{"cannot rename " + tmp + ": " + ec.message()};
}

int Run(int argc, char** argv) {
  if (argc < 3) throw Failure{"usage: assetgen OUTPUT [-D MARKER=VALUE]... NAME=PATH..."};
  std::vector<std::pair<std::string, std::string>> markers;
  std::map<std::string, Stored> stored;
  std::map<std::string, std::string> accessors;  // accessor -> asset name, to catch clashes
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    bool isMarker = arg == "-D";
    if (isMarker) {
      if (++i == argc) throw Failure{"-D needs MARKER=VALUE"};
      arg = argv[i];
    }
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) throw Failure{"expected NAME=VALUE, got " + arg};
    (isMarker ? markers : files).emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
  }
  for (const auto& [name, path] : files) {
    CheckName(name);
    std::string content = ReadFile(path);
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".html") == 0) {
      for (const auto& [marker, value] : markers) ReplaceAll(content, marker, korvane::platform::html::EscapeString(value));
    }
    Stored s;
    s.name = name;
    s.accessor = AccessorName(name);
    if (auto [it, fresh] = accessors.emplace(s.accessor, name); !fresh) {
      throw Failure{"asset names " + it->second + " and " + name + " give the same accessor " + s.accessor};
    }
    s.size = content.size();
    s.digest = SHA256(content);
    s.gz = Gzip(content);
    stored.emplace(name, std::move(s));
  }
  WriteAtomically(argv[1], Generate(stored));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const Failure& f) {
    std::fprintf(stderr, "assetgen: %s\n", f.message.c_str());
    return 1;
  }
}
