// Tests of the bridge to xlsxforge against fake xlsxforge scripts.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "pkg/format/xlsx/bridge.h"
#include "pkg/platform/pipe.h"
#include "tests/support/fake_programs.h"
#include "tests/support/leak_check.h"

namespace korvane::format::xlsx {
namespace {

using platform::Error;

// Markup input that counts its closes.
class Input : public platform::ReadCloser {
 public:
  explicit Input(std::string s, Error readErr = {}) : r_(std::move(s)), read_err_(std::move(readErr)) {}
  platform::IOResult Read(std::span<char> p) override {
    if (read_err_) return {0, read_err_};
    return r_.Read(p);
  }
  Error Close() override {
    ++closes;
    return {};
  }
  std::atomic<int> closes{0};

 private:
  platform::StringReader r_;
  Error read_err_;
};

using BridgeTest = korvane::testing::LeakCheckTest;

struct Outcome {
  std::string out;
  Error readErr;  // the error that ended the reading, empty at the normal end
  Error closeErr;
};

Outcome ReadAndClose(platform::ReadCloser& s) {
  Outcome run;
  char buf[4096];
  for (;;) {
    auto res = s.Read(buf);
    run.out.append(buf, res.n);
    if (res.err) {
      if (res.err != platform::ErrEOF) run.readErr = res.err;
      break;
    }
  }
  run.closeErr = s.Close();
  return run;
}

TEST_F(BridgeTest, Outcomes) {
  struct Case {
    std::string name;
    std::string script;  // empty: no xlsxforge
    Error inputErr;
    std::string wantOut, wantRead, wantClose;
  };
  const Case cases[] = {
      {"workbook read to its end", "cat >/dev/null; printf 'PK workbook'", {}, "PK workbook", "<nil>", "<nil>"},
      {"the markup reaches the child", "cat", {}, "<document></document>", "<nil>", "<nil>"},
      {"markup without any table", "cat >/dev/null; echo 'no tables' >&2; exit 1", {}, "", "<nil>", "exit status 1"},
      {"input fails, child ends with 0", "cat >/dev/null", platform::NewError("markup broke"), "", "<nil>",
       "markup broke"},
      {"xlsxforge missing", "", {}, "", "exec: \"xlsxforge\": executable file not found in $PATH",
       "exec: \"xlsxforge\": executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    korvane::testing::FakePrograms fakes;
    if (!c.script.empty()) fakes.Add("xlsxforge", c.script);
    auto in = std::make_shared<Input>("<document></document>", c.inputErr);
    auto s = FromHTMLMultipleSheetSeparateProcess(in);
    Outcome run = ReadAndClose(*s);
    EXPECT_EQ(run.out, c.wantOut) << c.name;
    EXPECT_EQ(run.readErr.message(), c.wantRead) << c.name;
    EXPECT_EQ(run.closeErr.message(), c.wantClose) << c.name;
    EXPECT_EQ(in->closes, 1) << c.name;
  }
}

TEST_F(BridgeTest, OneArgumentPerFormat) {
  korvane::testing::FakePrograms fakes;
  fakes.Add("xlsxforge", "cat >/dev/null; printf '%s:' \"$#\" \"$@\"");
  auto single = FromHTMLSingleSheetSeparateProcess(std::make_shared<Input>(""));
  EXPECT_EQ(ReadAndClose(*single).out, "1:single:");
  auto multiple = FromHTMLMultipleSheetSeparateProcess(std::make_shared<Input>(""));
  EXPECT_EQ(ReadAndClose(*multiple).out, "1:multiple:");
}

TEST_F(BridgeTest, CloseWhileRunningKills) {
  korvane::testing::FakePrograms fakes;
  fakes.Add("xlsxforge", "exec sleep 100");
  auto in = std::make_shared<Input>("<document>");
  auto s = TransformVia(in, "xlsxforge", {"single"});
  EXPECT_EQ(s->Close().message(), "signal: killed");
  EXPECT_EQ(in->closes, 1);
  char b[1];
  EXPECT_TRUE(s->Read(b).err) << "reads after Close fail";
}

TEST_F(BridgeTest, DoubleAndConcurrentClose) {
  korvane::testing::FakePrograms fakes;
  fakes.Add("xlsxforge", "exec sleep 100");
  auto in = std::make_shared<Input>("");
  auto s = TransformVia(in, "xlsxforge", {"single"});
  Error a, b;
  std::thread t1([&] { a = s->Close(); });
  std::thread t2([&] { b = s->Close(); });
  t1.join();
  t2.join();
  // One call did the work, the other waited for it and found the reader closed.
  EXPECT_TRUE((a.message() == "signal: killed" && b == errDoubleClose) ||
              (b.message() == "signal: killed" && a == errDoubleClose))
      << a.message() << " / " << b.message();
  EXPECT_EQ(s->Close().message(), "WaitingReader: double close");
  EXPECT_EQ(in->closes, 1);
}

TEST_F(BridgeTest, EarlyCloseReleasesTheProducer) {
  korvane::testing::FakePrograms fakes;
  fakes.Add("xlsxforge", "exec sleep 100");
  // The producer writes markup into an in-memory pipe until its write fails.
  auto [r, w] = platform::NewPipe();
  std::thread producer([w = w] {
    while (!w->Write("<page number=\"1\"></page>\n").err) {
    }
    (void)w->Close();
  });
  auto s = TransformVia(r, "xlsxforge", {"single"});
  EXPECT_EQ(s->Close().message(), "signal: killed");
  producer.join();
}

TEST_F(BridgeTest, MissingProgramClosesInputAndEndsTheProducer) {
  korvane::testing::FakePrograms fakes;
  auto [r, w] = platform::NewPipe();
  Error producerErr;
  std::thread producer([w = w, &producerErr] { producerErr = w->Write("<document>").err; });
  auto s = FromHTMLSingleSheetSeparateProcess(r);
  auto* er = dynamic_cast<ErrorReader*>(s.get());
  ASSERT_NE(er, nullptr);
  EXPECT_EQ(er->Error(), "exec: \"xlsxforge\": executable file not found in $PATH");
  Outcome run = ReadAndClose(*s);
  EXPECT_EQ(run.closeErr.message(), er->Error());
  producer.join();
  EXPECT_EQ(producerErr, platform::ErrClosedPipe);
  // An ErrorReader reports the same failure on every call.
  EXPECT_EQ(s->Close().message(), er->Error());
}

}  // namespace
}  // namespace korvane::format::xlsx
