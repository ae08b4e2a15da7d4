#include "pkg/platform/tls/pem.h"

#include <gtest/gtest.h>

namespace korvane::platform::pem {
namespace {

// Every block Decode finds in `data`, as "TYPE=bytes".
std::vector<std::string> All(std::string_view data) {
  std::vector<std::string> out;
  for (;;) {
    Decoded d = Decode(data);
    if (!d.block) {
      EXPECT_EQ(d.rest, data) << "no block: the rest is all of the data";
      return out;
    }
    out.push_back(d.block->Type + "=" + d.block->Bytes);
    EXPECT_LT(d.rest.size(), data.size());
    data = d.rest;
  }
}

TEST(PEMTest, Decode) {
  struct Case {
    std::string name, data;
    std::vector<std::string> want;
  } cases[] = {
      {"one block", "-----BEGIN CERTIFICATE-----\naGVsbG8=\n-----END CERTIFICATE-----\n", {"CERTIFICATE=hello"}},
      {"no final line feed", "-----BEGIN X-----\naGVsbG8=\n-----END X-----", {"X=hello"}},
      {"text around and between",
       "Certificate:\n  Data: ...\n-----BEGIN A-----\naGk=\n-----END A-----\nnoise\n\n-----BEGIN B-----\nYnll\n"
       "-----END B-----\ntrailer",
       {"A=hi", "B=bye"}},
      {"CRLF and trailing blanks", "-----BEGIN A-----  \r\naGVs\r\nbG8=\t\r\n-----END A----- \r\n", {"A=hello"}},
      {"wrapped at any width, blanks inside", "-----BEGIN A-----\naG\nV s\nbG8\n=\n-----END A-----\n", {"A=hello"}},
      {"empty body", "-----BEGIN A-----\n-----END A-----\n", {"A="}},
      {"label with spaces", "-----BEGIN RSA PRIVATE KEY-----\naGk=\n-----END RSA PRIVATE KEY-----\n",
       {"RSA PRIVATE KEY=hi"}},
      {"end label differs: skipped", "-----BEGIN A-----\naGk=\n-----END B-----\n", {}},
      {"missing end line: skipped", "-----BEGIN A-----\naGk=\n", {}},
      {"bad base64: skipped, next found", "-----BEGIN A-----\na*k=\n-----END A-----\n-----BEGIN B-----\naGk=\n-----END B-----\n",
       {"B=hi"}},
      {"base64 without padding: skipped", "-----BEGIN A-----\naGk\n-----END A-----\n", {}},
      {"begin line without dashes: skipped", "-----BEGIN A\naGk=\n-----END A-----\n", {}},
      {"begin not at a line start", "x -----BEGIN A-----\naGk=\n-----END A-----\n", {}},
      {"nested begin ends the outer block", "-----BEGIN A-----\n-----BEGIN B-----\naGk=\n-----END B-----\n",
       {"B=hi"}},
      {"no blocks", "just text\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(All(c.data), c.want) << c.name;
  }
}

TEST(PEMTest, Headers) {
  Decoded d = Decode("-----BEGIN A-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\naGk=\n-----END A-----\n");
  ASSERT_TRUE(d.block);
  EXPECT_EQ(d.block->Bytes, "hi");
  ASSERT_EQ(d.block->Headers.size(), 2u);
  EXPECT_EQ(d.block->Headers[0], std::make_pair(std::string("Proc-Type"), std::string("4,ENCRYPTED")));
  EXPECT_EQ(d.block->Headers[1].second, "AES-128-CBC,00");
}

TEST(PEMTest, EncodeRoundTrip) {
  for (size_t len : {0, 1, 2, 3, 47, 48, 49, 1000}) {
    Block b;
    b.Type = "CERTIFICATE";
    for (size_t i = 0; i < len; ++i) b.Bytes.push_back(static_cast<char>(i * 37));
    std::string text = Encode(b);
    EXPECT_TRUE(text.starts_with("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_TRUE(text.ends_with("\n-----END CERTIFICATE-----\n"));
    size_t longest = 0;
    for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      longest = std::max(longest, nl - start);
    }
    EXPECT_LE(longest, 64u);
    Decoded d = Decode(text);
    ASSERT_TRUE(d.block) << len;
    EXPECT_EQ(d.block->Bytes, b.Bytes) << len;
    EXPECT_TRUE(d.rest.empty());
  }
}

}  // namespace
}  // namespace korvane::platform::pem
