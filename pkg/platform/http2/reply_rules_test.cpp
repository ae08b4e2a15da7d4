// The rules of a reply (the table every writer built on the reply core runs) against the
// HTTP/2 stream writer, over a real TLS connection.
#include <mutex>

#include <gtest/gtest.h>

#include "pkg/platform/http/reply_rules_test.h"
#include "pkg/platform/http2/h2client_test.h"
#include "tests/support/log_capture.h"

namespace korvane::platform::http2 {
namespace {

using http::testing::Errors;
using http::testing::Outcome;
using http::testing::ReplyRules;
using http::testing::Rule;

// HTTP/2 carries field names in lower case, so a rule's name such as "Content-Type" must become
// "content-type" before the client's reply is searched. The cast to unsigned char matters because
// std::tolower is undefined for negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Plays one rule through a fresh server and connection; only the certificates and config are
// shared between calls. The handler runs on another thread, so its Errors come back through the
// mutex-guarded state, and stay empty if it throws.
Outcome OverHTTP2(const Rule& rule) {
  static tls::testing::TestCerts certs;
  static auto config = testing::TestConfig(certs);
  korvane::testing::LogCapture log;
  testing::TLSTestServer s(config);
  auto state = std::make_shared<std::pair<std::mutex, Errors>>();
  s.Set([&rule, state](http::ResponseWriter& w, http::Request&) {
    Errors e;
    rule.handler(w, e);
    std::lock_guard<std::mutex> lock(state->first);
    state->second = e;
  });
  testing::H2Client c(s.Port());
  int32_t id = c.Request("GET", "/");
  EXPECT_TRUE(c.Pump([&] { return c.At(id).closed; })) << rule.name;
  auto& st = c.At(id);
  Outcome o{st.status, st.Get("content-type"), {}, st.body, {}, log.Messages()};
  for (const auto& [k, v] : rule.fields) o.fields.emplace_back(k, st.Get(Lower(k)));
  std::lock_guard<std::mutex> lock(state->first);
  o.errors = state->second;
  return o;
}

// The fixed name works for a single value only: gtest needs a distinct name for each parameter.
INSTANTIATE_TEST_SUITE_P(Writers, ReplyRules, ::testing::Values(OverHTTP2),
                         [](const auto&) { return "HTTP2"; });

}  // namespace
}  // namespace korvane::platform::http2
