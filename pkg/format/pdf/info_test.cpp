// Tests of the metadata runner against fake leafpress scripts, and of the MessagePack decoding.
#include <sstream>

#include <gtest/gtest.h>

#include "pkg/format/pdf/info.h"
#include "tests/support/fake_programs.h"
#include "tests/support/leak_check.h"
#include "tests/support/log_capture.h"

namespace korvane::format::pdf {
namespace {

using platform::Error;

// MessagePack bytes built with msgpack-cxx's packer.
class Msg {
 public:
  Msg& Int(int64_t v) {
    pk_.pack(v);
    return *this;
  }
  Msg& Uint(uint64_t v) {
    pk_.pack(v);
    return *this;
  }
  Msg& Str(std::string_view s) {
    pk_.pack_str(static_cast<uint32_t>(s.size()));
    pk_.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
    return *this;
  }
  Msg& Bin(std::string_view s) {
    pk_.pack_bin(static_cast<uint32_t>(s.size()));
    pk_.pack_bin_body(s.data(), static_cast<uint32_t>(s.size()));
    return *this;
  }
  Msg& Map(uint32_t n) {
    pk_.pack_map(n);
    return *this;
  }
  Msg& Array(uint32_t n) {
    pk_.pack_array(n);
    return *this;
  }
  Msg& Nil() {
    pk_.pack_nil();
    return *this;
  }
  Msg& Raw(std::string_view s) {
    buf_.write(s.data(), s.size());
    return *this;
  }
  std::string Bytes() const { return buf_.str(); }

 private:
  std::stringstream buf_;
  msgpack::packer<std::stringstream> pk_{buf_};
};

std::string GoodMeta() {
  return Msg()
      .Int(1)
      .Map(4)
      .Str("Pages")
      .Int(3)
      .Str("Creator")
      .Str(std::string("Wri\0ter", 7))
      .Str("Producer")
      .Str("press")
      .Str("Error")
      .Str("from the map")
      .Bytes();
}

using NewInfoTest = korvane::testing::LeakCheckTest;

struct Outcome {
  std::string name;
  std::string stdoutBytes;
  std::string stderrBytes;
  std::string tail;  // shell commands after the output: the exit
  std::string wantErr;
};

// Runs NewInfo against a leafpress that prints the given bytes.
std::pair<Info, Error> RunFake(const korvane::testing::FakePrograms& fakes, const Outcome& c) {
  std::string out = fakes.File("out.bin", c.stdoutBytes);
  std::string err = fakes.File("err.txt", c.stderrBytes);
  fakes.Add("leafpress", "[ \"$#\" = 2 ] && [ \"$1\" = --meta-only ] && [ \"$2\" = /up/doc.pdf ] || exit 9\n"
                         "cat '" + out + "'\ncat '" + err + "' >&2\n" + c.tail);
  return NewInfo("/up/doc.pdf");
}

TEST_F(NewInfoTest, Classification) {
  const std::string meta = GoodMeta();
  const Outcome cases[] = {
      {"success", meta, "", "exit 0", "<nil>"},
      {"success with error output", meta, "Syntax Warning: x\n", "exit 0", "<nil>"},
      {"password before damaged", meta, "Incorrect password\nFailed to open: 2\n", "exit 1", "incorrect password"},
      {"password with status 0", meta, "Incorrect password\n", "exit 0", "incorrect password"},
      {"failed to open", "", "Failed to open: 2\n", "exit 1", "pdf damaged"},
      {"failed to open needs its line feed", "", "Failed to open: 2", "exit 1",
       "pdf: unknown error EOF (exit: exit status 1) (stderr: \"Failed to open: 2\")"},
      {"not a PDF, status 0", "", "May not be a PDF file (continuing anyway)\n", "exit 0", "<nil>"},
      {"not a PDF, status 1", "", "May not be a PDF file (continuing anyway)\n", "exit 1", "pdf damaged"},
      {"empty output", "", "odd\n", "exit 0", "pdf: unknown error EOF (stderr: \"odd\\n\")"},
      {"cut-off map", meta.substr(0, 10), "", "exit 0", "pdf: unknown error unexpected EOF (stderr: \"\")"},
      {"run fails after good output", meta, "", "exit 2", "pdf: unknown error exit status 2 (stderr: \"\")"},
      {"signal after good output", meta, "", "kill -TERM $$", "pdf: unknown error signal: terminated (stderr: \"\")"},
      // An undefined type byte is found while leafpress still runs: it is killed.
      {"unreadable while running", Msg().Int(1).Raw("\xc1").Bytes(), "", "exec sleep 100",
       "pdf: unknown error msgpack: parse error (exit: signal: killed) (stderr: \"\")"},
      {"version of the wrong type", Msg().Nil().Bytes(), "", "exec sleep 100",
       "pdf: unknown error msgpack: wanted integer, got nil (exit: signal: killed) (stderr: \"\")"},
  };
  for (const auto& c : cases) {
    korvane::testing::FakePrograms fakes;
    auto [info, err] = RunFake(fakes, c);
    EXPECT_EQ(err.message(), c.wantErr) << c.name;
    EXPECT_EQ(info.Error, c.stderrBytes) << c.name;
  }
}

TEST_F(NewInfoTest, KindsAndFields) {
  korvane::testing::FakePrograms fakes;
  auto [info, err] = RunFake(fakes, {"", GoodMeta(), std::string("nul\0kept\n", 9), "exit 0", ""});
  EXPECT_FALSE(err);
  EXPECT_EQ(info.Pages, 3);
  EXPECT_EQ(info.Creator, "Writer");
  EXPECT_EQ(info.Producer, "press");
  EXPECT_EQ(info.Error, std::string("nul\0kept\n", 9));

  auto [i2, e2] = RunFake(fakes, {"", "", "Incorrect password\n", "exit 1", ""});
  EXPECT_TRUE(e2.Is<ErrIncorrectPassword>());
  auto [i3, e3] = RunFake(fakes, {"", "", "Failed to open: 2\n", "exit 1", ""});
  EXPECT_TRUE(e3.Is<ErrDamaged>());
  auto [i4, e4] = RunFake(fakes, {"", "", "", "exit 1", ""});
  EXPECT_TRUE(e4.Is<ErrUnknown>());
}

TEST_F(NewInfoTest, MissingLeafpress) {
  korvane::testing::FakePrograms fakes;
  auto [info, err] = NewInfo("/up/doc.pdf");
  EXPECT_EQ(err.message(), "exec: \"leafpress\": executable file not found in $PATH");
  EXPECT_EQ(info.Pages, 0);
  EXPECT_EQ(info.Error, "");
}

TEST_F(NewInfoTest, ErrorOutputIsKeptUpToTheBound) {
  // Far more messages than are kept, one a line; the classifying text comes last, behind the cut.
  const std::string noise = "for i in $(seq 40000); do echo 'Syntax Error (7): Illegal character'; done >&2\n";
  struct Case {
    std::string name;
    std::string script;
    std::string wantErr;  // the start of its text
  } cases[] = {
      {"damaged", noise + "echo 'Failed to open: 2' >&2; exit 1", "pdf damaged"},
      {"password", noise + "printf 'Incorrect password' >&2; exit 1", "incorrect password"},
      {"unknown", noise + "exit 1", "pdf: unknown error EOF (exit: exit status 1) (stderr: \"Syntax Error (7)"},
  };
  const size_t total = 40000 * 36;
  for (const auto& c : cases) {
    korvane::testing::FakePrograms fakes;
    fakes.Add("leafpress", c.script);
    auto [info, err] = NewInfo("/up/doc.pdf");
    EXPECT_EQ(err.message().substr(0, c.wantErr.size()), c.wantErr) << c.name;
    EXPECT_LT(err.message().size(), 2 * kMaxErrorOutputKept) << c.name;
    ASSERT_GT(info.Error.size(), kMaxErrorOutputKept) << c.name;
    std::string kept = info.Error.substr(0, kMaxErrorOutputKept);
    EXPECT_EQ(kept.substr(0, 36), "Syntax Error (7): Illegal character\n") << c.name;
    size_t tail = c.name == "damaged" ? 18 : c.name == "password" ? 18 : 0;
    // The bound cuts a line: a line feed ends it before the note.
    EXPECT_EQ(info.Error.substr(kMaxErrorOutputKept),
              "\n[" + std::to_string(total + tail - kMaxErrorOutputKept) + " more bytes of error output cut]\n")
        << c.name;
  }
}

TEST_F(NewInfoTest, OutputAfterTheMapIsDrained) {
  korvane::testing::FakePrograms fakes;
  // More than a pipe holds after the map; the call still ends.
  auto [info, err] = RunFake(fakes, {"", GoodMeta() + std::string(1 << 20, 'z'), "", "exit 0", ""});
  EXPECT_FALSE(err);
  EXPECT_EQ(info.Pages, 3);
}

TEST(ParseLeafpressMeta, Decoding) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string wantErr;
    int64_t wantPages;
    std::string wantCreator;
    bool wantWarning;
  };
  const Case cases[] = {
      {"empty map", Msg().Int(1).Map(0).Bytes(), "<nil>", 0, "", false},
      {"version 2 is read the same way", Msg().Int(2).Map(1).Str("Pages").Int(7).Bytes(), "<nil>", 7, "", true},
      {"negative version", Msg().Int(-1).Map(0).Bytes(), "<nil>", 0, "", true},
      {"version overflow", Msg().Uint(UINT64_MAX).Bytes(), "msgpack: integer 18446744073709551615 overflows int64",
       0, "", false},
      {"other key with a nested value",
       Msg().Int(1).Map(2).Str("Extra").Map(1).Str("k").Array(2).Int(1).Str("x").Str("Pages").Int(5).Bytes(), "<nil>",
       5, "", false},
      {"bin key", Msg().Int(1).Map(1).Bin("Creator").Str("c").Bytes(), "<nil>", 0, "c", false},
      {"later value wins", Msg().Int(1).Map(2).Str("Pages").Int(1).Str("Pages").Int(2).Bytes(), "<nil>", 2, "", false},
      {"Pages nil", Msg().Int(1).Map(2).Str("Creator").Str("c").Str("Pages").Nil().Bytes(),
       "Pages: msgpack: wanted integer, got nil", 0, "c", false},
      {"Creator bin", Msg().Int(1).Map(1).Str("Creator").Bin("c").Bytes(), "Creator: msgpack: wanted str, got bin", 0,
       "", false},
      {"empty key", Msg().Int(1).Map(1).Str("").Int(1).Bytes(), "msgpack: short read: empty key", 0, "", false},
      {"integer key", Msg().Int(1).Map(1).Int(4).Int(1).Bytes(), "msgpack: wanted str key, got uint", 0, "", false},
      {"not a map", Msg().Int(1).Array(0).Bytes(), "msgpack: wanted map, got array", 0, "", false},
      {"nothing", "", "EOF", 0, "", false},
      {"version only", Msg().Int(1).Bytes(), "EOF", 0, "", false},
  };
  for (const auto& c : cases) {
    korvane::testing::LogCapture log;
    platform::StringReader r(c.bytes);
    auto [info, err] = parseLeafpressMeta(r);
    EXPECT_EQ(err.message(), c.wantErr) << c.name;
    EXPECT_EQ(info.Pages, c.wantPages) << c.name;
    EXPECT_EQ(info.Creator, c.wantCreator) << c.name;
    EXPECT_EQ(!log.Messages().empty(), c.wantWarning) << c.name;
  }
  korvane::testing::LogCapture log;
  platform::StringReader r(Msg().Int(2).Map(0).Bytes());
  (void)parseLeafpressMeta(r);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{
                                "warning: parseLeafpressMeta not tested for leafpress output version 2, only 1."});
}

TEST(SanitizeField, DropsNul) { EXPECT_EQ(sanitizeField(std::string("\0a\0\0b\0", 6)), "ab"); }

}  // namespace
}  // namespace korvane::format::pdf
