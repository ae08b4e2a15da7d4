/*
 * Runs small handlers against an in-memory ResponseRecorder and compares what it recorded with the
 * status, type and fields a client would get. The first test is a table of handlers, each run on
 * its own recorder. The second follows one recorder through a change made after the body has
 * begun. Both read SentHeader(), the fields as sent, and not the live map that Header() returns.
 */
#include "pkg/platform/http/recorder.h"

#include <gtest/gtest.h>

namespace korvane::platform::http {
namespace {

TEST(ResponseRecorder, StatusAndTypeAsAServerSendsThem) {
  struct Case {
    const char* name;
    // Errors of the writes are cast away in these handlers, since the table looks only at status
    // and type.
    std::function<void(ResponseRecorder&)> handler;
    int code;
    // "" stands for no Content-Type, because Get gives "" for an absent field.
    const char* type;
  };
  const Case cases[] = {
      {"first write sends 200 and sniffs", [](ResponseRecorder& w) { (void)w.Write("<html><body>"); }, 200,
       "text/html; charset=utf-8"},
      {"sniffs only the first write",
       [](ResponseRecorder& w) {
         (void)w.Write("plain");
         (void)w.Write("%PDF-1.4");
       },
       200, "text/plain; charset=utf-8"},
      {"a set type is kept",
       [](ResponseRecorder& w) {
         w.Header().Set("Content-Type", "text/csv");
         (void)w.Write("<html>");
       },
       200, "text/csv"},
      {"explicit status, then write",
       [](ResponseRecorder& w) {
         w.WriteHeader(404);
         (void)w.Write("PK\x03\x04");
       },
       404, "application/zip"},
      {"empty first write does not decide",
       [](ResponseRecorder& w) {
         (void)w.Write("");
         (void)w.Write("%PDF-1.4");
       },
       200, "application/pdf"},
      {"no type for a reply without body",
       [](ResponseRecorder& w) {
         w.WriteHeader(304);
         (void)w.Write("x");
       },
       304, ""},
      {"second status ignored",
       [](ResponseRecorder& w) {
         w.WriteHeader(201);
         w.WriteHeader(500);
       },
       201, ""},
      {"flush sends 200", [](ResponseRecorder& w) { w.Flush(); }, 200, ""},
  };
  for (const auto& c : cases) {
    // A status is fixed once per recorder, so a shared one would carry the first case's 200 into
    // the others.
    ResponseRecorder w;
    c.handler(w);
    EXPECT_TRUE(w.WroteHeader()) << c.name;
    EXPECT_EQ(w.Code, c.code) << c.name;
    EXPECT_EQ(w.SentHeader().Get("Content-Type"), c.type) << c.name;
  }
}

TEST(ResponseRecorder, HeaderChangesAfterTheStatusDoNotGoOut) {
  ResponseRecorder w;
  w.Header().Set("X-Before", "1");
  (void)w.Write("body");
  w.Header().Set("X-After", "1");
  EXPECT_TRUE(w.SentHeader().Has("X-Before"));
  EXPECT_FALSE(w.SentHeader().Has("X-After"));
  EXPECT_EQ(w.Body, "body");
}

}  // namespace
}  // namespace korvane::platform::http
