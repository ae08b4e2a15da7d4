// Test certificates and keys, made with the openssl command in a temporary directory of their
// own (removed with the object).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/platform/command.h"
#include "pkg/platform/tls/pem.h"

namespace korvane::platform::tls::testing {

struct KeyPair {
  std::string cert;  // PEM
  std::string key;   // PEM, "PRIVATE KEY" (PKCS #8)
};

class TestCerts {
 public:
  TestCerts() {
    dir_ = ::testing::TempDir() + "/certs-XXXXXX";
    if (::mkdtemp(dir_.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  }
  ~TestCerts() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TestCerts(const TestCerts&) = delete;
  TestCerts& operator=(const TestCerts&) = delete;

  // A self-signed certificate for localhost and 127.0.0.1. `alg`: "rsa:2048", "ec" (P-256),
  // "ed25519".
  KeyPair SelfSigned(const std::string& alg = "rsa:2048", const std::string& cn = "localhost") {
    std::string n = Next();
    std::vector<std::string> args = {"req", "-x509", "-newkey", alg};
    if (alg == "ec") args.insert(args.end(), {"-pkeyopt", "ec_paramgen_curve:P-256"});
    args.insert(args.end(), {"-nodes", "-keyout", n + ".key", "-out", n + ".crt", "-days", "2", "-subj", "/CN=" + cn,
                             "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    Run(args);
    return {Read(n + ".crt"), Read(n + ".key")};
  }

  // The key in its algorithm's own form: "RSA PRIVATE KEY" (PKCS #1) or "EC PRIVATE KEY" (SEC 1).
  std::string Traditional(const std::string& key_pem) {
    std::string n = Next();
    Write(n + ".in", key_pem);
    Run({"pkey", "-in", n + ".in", "-traditional", "-out", n + ".out"});
    return Read(n + ".out");
  }

  // A self-signed certificate valid for one day in 2020, as `openssl ca` writes it: a text dump of
  // the certificate before its PEM block.
  KeyPair Expired() {
    std::string n = Next();
    std::filesystem::create_directories(n + "db");
    Write(n + "db/index", "");
    Write(n + "db/serial", "01\n");
    Write(n + ".cnf", "[ca]\ndefault_ca=d\n[d]\ndatabase=" + n + "db/index\nnew_certs_dir=" + n +
                          "db\nserial=" + n + "db/serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n");
    Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", n + ".key", "-out",
         n + ".csr", "-subj", "/CN=localhost"});
    Run({"ca", "-batch", "-config", n + ".cnf", "-selfsign", "-keyfile", n + ".key", "-in", n + ".csr", "-startdate",
         "20200101000000Z", "-enddate", "20200102000000Z", "-out", n + ".crt"});
    return {Read(n + ".crt"), Read(n + ".key")};
  }

  // A server certificate signed by a CA of its own: leaf and key of the server, and the CA.
  struct Chain {
    std::string leaf, ca, key, ca_path;
  };
  Chain ChainOfTwo() {
    std::string n = Next();
    Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", n + "ca.key",
         "-out", n + "ca.crt", "-days", "2", "-subj", "/CN=korvane test CA"});
    Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", n + ".key", "-out",
         n + ".csr", "-subj", "/CN=localhost"});
    Write(n + ".ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    Run({"x509", "-req", "-in", n + ".csr", "-CA", n + "ca.crt", "-CAkey", n + "ca.key", "-set_serial", "2", "-days",
         "2", "-extfile", n + ".ext", "-out", n + ".crt"});
    return {Read(n + ".crt"), Read(n + "ca.crt"), Read(n + ".key"), n + "ca.crt"};
  }

  // Writes a file in the directory; returns its path.
  std::string Write(const std::string& path_or_name, const std::string& data) {
    std::string path = path_or_name.starts_with('/') ? path_or_name : dir_ + "/" + path_or_name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string Next() { return dir_ + "/f" + std::to_string(counter_++); }

  std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  void Run(const std::vector<std::string>& args) {
    Command c("openssl", args);
    auto err = std::make_shared<StringWriter>();
    c.Stderr = err;
    c.Stdout = err;
    Error e = c.Start();
    if (!e) e = c.Wait();
    if (e) ADD_FAILURE() << "openssl " << args[0] << ": " << e.message() << "\n" << err->str();
  }

  std::string dir_;
  int counter_ = 0;
};

// The first PEM block of `pem` with its type replaced by `type` (the same DER content).
inline std::string Relabel(std::string_view pem, std::string type) {
  auto d = pem::Decode(pem);
  if (!d.block) return "";
  d.block->Type = std::move(type);
  return pem::Encode(*d.block);
}

}  // namespace korvane::platform::tls::testing
