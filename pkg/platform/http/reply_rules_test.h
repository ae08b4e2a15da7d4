// The rules of a reply, one table run against every writer built on the reply core. A writer's
// test instantiates ReplyRules with a driver that runs a rule's handler behind that writer and
// reports what a client received.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/platform/http/http.h"

namespace korvane::platform::http::testing {

// What a handler did that the table looks at beside the reply: errors of its writes and of its
// status calls.
using Errors = std::vector<std::string>;

// A failed write is noted and the handler goes on, so a row can check what follows a refusal.
inline void Write(ResponseWriter& w, Errors& errs, std::string_view p) {
  IOResult r = w.Write(p);
  if (r.err) errs.push_back(r.err.message());
}

struct Outcome {
  int status = 0;
  std::string type;                              // the Content-Type sent, "" when none
  std::vector<std::pair<std::string, std::string>> fields;  // the fields the row asks about
  std::string body;
  Errors errors;
  std::vector<std::string> log;  // log messages without their date and time
};

// The columns from status to log match the members of Outcome one for one, and each pair is
// compared for equality.
struct Rule {
  const char* name;
  std::function<void(ResponseWriter&, Errors&)> handler;
  int status;
  const char* type;
  // A driver has to report these in the row's order, since vectors compare element by element.
  std::vector<std::pair<std::string, std::string>> fields;  // name and value sent, "" for absent
  std::string body;
  Errors errors;
  std::vector<std::string> log;
};

inline const std::string kNotAllowed = "http: request method or response status code does not allow body";

// The table is built on the first call and then shared, so a handler must keep no state between
// runs. The generic lambdas take their parameter types from Rule::handler.
inline const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      {"the first write sends 200 and the type is sniffed", [](auto& w, auto& e) { Write(w, e, "<html><body>"); },
       200, "text/html; charset=utf-8", {}, "<html><body>", {}, {}},
      {"the sniff sees the first bytes of all writes",
       [](auto& w, auto& e) {
         // "<" alone would not be taken for HTML. The header has to wait until both writes are in,
         // so that the sniff sees "<html><p>".
         Write(w, e, "<");
         Write(w, e, "html><p>");
       },
       200, "text/html; charset=utf-8", {}, "<html><p>", {}, {}},
      {"an empty write decides nothing about the type",
       [](auto& w, auto& e) {
         // The empty write does fix status 200 and the fields, but the type is chosen later, from
         // the first real bytes.
         Write(w, e, "");
         Write(w, e, "%PDF-1.4");
       },
       200, "application/pdf", {}, "%PDF-1.4", {}, {}},
      {"a type the handler set is kept",
       [](auto& w, auto& e) {
         w.Header().Set("Content-Type", "text/csv");
         Write(w, e, "<html>");
       },
       200, "text/csv", {}, "<html>", {}, {}},
      {"an explicit status, then the sniffed type",
       [](auto& w, auto& e) {
         w.WriteHeader(404);
         Write(w, e, "PK\x03\x04");
       },
       404, "application/zip", {}, "PK\x03\x04", {}, {}},
      {"nothing written: 200 without a type", [](auto&, auto&) {}, 200, "", {}, "", {}, {}},
      {"Flush sends 200 and fixes the header",
       [](auto& w, auto& e) {
         // The header leaves with no body bytes to sniff, so it has no type, and the "<html>"
         // written afterwards cannot add one.
         w.Flush();
         Write(w, e, "<html>");
       },
       200, "", {}, "<html>", {}, {}},
      {"304 takes no body",
       [](auto& w, auto& e) {
         w.WriteHeader(304);
         Write(w, e, "x");
       },
       304, "", {}, "", {kNotAllowed}, {}},
      {"204 takes no body, not even an empty write",
       [](auto& w, auto& e) {
         // The status is checked before the byte count matters, so even n = 0 gives the error.
         w.WriteHeader(204);
         Write(w, e, "");
       },
       204, "", {}, "", {kNotAllowed}, {}},
      {"a second status is ignored and logged; the fields are those of the first",
       [](auto& w, auto& e) {
         w.Header().Set("X-Before", "1");
         w.WriteHeader(201);
         // Set between the two status calls: it is in the live map when 500 is tried, but the copy
         // was taken at 201, so the row expects it absent.
         w.Header().Set("X-Late", "1");
         w.WriteHeader(500);
         Write(w, e, "body");
       },
       201, "text/plain; charset=utf-8", {{"X-Before", "1"}, {"X-Late", ""}}, "body", {},
       {"http: superfluous response.WriteHeader call"}},
      {"the first write takes the fields as they stand",
       [](auto& w, auto& e) {
         w.Header().Set("X-Before", "1");
         Write(w, e, "body");
         w.Header().Set("X-After", "1");
       },
       200, "text/plain; charset=utf-8", {{"X-Before", "1"}, {"X-After", ""}}, "body", {}, {}},
      {"nothing beyond the declared length",
       [](auto& w, auto& e) {
         w.Header().Set("Content-Length", "3");
         Write(w, e, "abc");
         // 3 + 2 = 5 passes the declared 3, so this write is refused whole. The client still gets
         // a complete body of 3 bytes.
         Write(w, e, "de");
       },
       200, "text/plain; charset=utf-8", {{"Content-Length", "3"}}, "abc",
       {"http: wrote more than the declared Content-Length"}, {}},
      {"an invalid length is dropped and logged",
       [](auto& w, auto& e) {
         // Once the field is dropped no length is declared, so the 3 bytes are not measured
         // against anything. The HTTP/1.1 writer then sends a Content-Length of its own, which
         // this row does not ask about.
         w.Header().Set("Content-Length", "ten");
         Write(w, e, "abc");
       },
       200, "text/plain; charset=utf-8", {}, "abc", {}, {"http: invalid Content-Length of \"ten\""}},
      {"the handler's transfer coding is dropped",
       [](auto& w, auto& e) {
         // The body must stay short and unflushed here. The HTTP/1.1 writer then frames it by
         // length, whereas a Flush would make it send its own Transfer-Encoding: chunked and the
         // field would no longer be absent.
         w.Header().Set("Transfer-Encoding", "gzip");
         Write(w, e, "abc");
       },
       200, "text/plain; charset=utf-8", {{"Transfer-Encoding", ""}}, "abc", {}, {}},
      {"a status outside 100..999 is a fault of the handler",
       [](auto& w, auto& e) {
         // The exception is caught inside the handler so that its text can be compared. The status
         // is still open afterwards, and the next write sends 200.
         try {
           w.WriteHeader(99);
         } catch (const std::invalid_argument& ex) {
           e.push_back(ex.what());
         }
         Write(w, e, "x");
       },
       200, "text/plain; charset=utf-8", {}, "x", {"invalid WriteHeader code 99"}, {}},
  };
  return rules;
}

// The parameter is the driver: it runs one rule behind its writer and returns the Outcome. A new
// writer needs only a driver and an instantiation.
class ReplyRules : public ::testing::TestWithParam<std::function<Outcome(const Rule&)>> {};

TEST_P(ReplyRules, HoldForTheWriter) {
  // The whole table is one test per writer. The checks are EXPECT and not ASSERT, so a failing row
  // does not hide those after it, and the name tells which row it was.
  for (const Rule& rule : Rules()) {
    Outcome o = GetParam()(rule);
    EXPECT_EQ(o.status, rule.status) << rule.name;
    EXPECT_EQ(o.type, rule.type) << rule.name;
    EXPECT_EQ(o.fields, rule.fields) << rule.name;
    EXPECT_EQ(o.body, rule.body) << rule.name;
    EXPECT_EQ(o.errors, rule.errors) << rule.name;
    EXPECT_EQ(o.log, rule.log) << rule.name;
  }
}

}  // namespace korvane::platform::http::testing
