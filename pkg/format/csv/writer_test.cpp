#include "pkg/format/csv/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::format::csv {
namespace {

TEST(RecordWriter, Quoting) {
  struct Case {
    std::string field, want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {"x\\.", "x\\."},
      {" lead", "\" lead\""},
      {"\tlead", "\"\tlead\""},
      {"\vx", "\"\vx\""},
      {"\fx", "\"\fx\""},
      {"\u00a0x", "\"\u00a0x\""},
      {"\u0085x", "\"\u0085x\""},
      {"\u1680x", "\"\u1680x\""},
      {"\u2000x", "\"\u2000x\""},
      {"\u200ax", "\"\u200ax\""},
      {"\u200bx", "\u200bx"},
      {"\u2028x", "\"\u2028x\""},
      {"\u2029x", "\"\u2029x\""},
      {"\u202fx", "\"\u202fx\""},
      {"\u205fx", "\"\u205fx\""},
      {"\u3000x", "\"\u3000x\""},
      {"\xa0x", "\xa0x"},          // not UTF-8: no white space
      {"\xc2", "\xc2"},            // truncated sequence
      {"trail ", "trail "},
      {"x\u00a0", "x\u00a0"},
      {"&<>'", "&<>'"},
  };
  for (const auto& c : cases) {
    platform::StringWriter out;
    RecordWriter w(out);
    w.Field(c.field);
    w.EndRecord();
    EXPECT_EQ(w.Flush(), platform::Error());
    EXPECT_EQ(out.str(), c.want + "\n") << c.field;
  }
}

TEST(RecordWriter, Records) {
  platform::StringWriter out;
  RecordWriter w(out);
  w.EndRecord();
  for (const char* f : {"a", "", "b"}) w.Field(f);
  EXPECT_EQ(w.Fields(), 3u);
  w.EndRecord();
  EXPECT_EQ(w.Fields(), 0u);
  w.Field("");
  w.EndRecord();
  EXPECT_EQ(out.str(), "");  // nothing leaves the buffer before Flush
  EXPECT_EQ(w.Flush(), platform::Error());
  EXPECT_EQ(out.str(), "\na,,b\n\n");
}

// Records the size of each write and fails from the `fail_at`-th one on.
class PieceWriter : public platform::Writer {
 public:
  explicit PieceWriter(int fail_at = -1) : fail_at_(fail_at) {}
  platform::IOResult Write(std::string_view p) override {
    if (int(pieces.size()) == fail_at_) return {0, platform::NewError("disk full")};
    pieces.push_back(p.size());
    return {p.size(), {}};
  }
  std::vector<size_t> pieces;

 private:
  int fail_at_;
};

TEST(RecordWriter, WritesFullPiecesAndKeepsTheFirstError) {
  std::string field(1000, 'x');
  PieceWriter ok;
  RecordWriter w(ok);
  for (int i = 0; i < 10; ++i) w.Field(field);
  EXPECT_EQ(w.Flush(), platform::Error());
  EXPECT_EQ(ok.pieces, (std::vector<size_t>{4096, 4096, 1817}));

  PieceWriter failing(1);
  RecordWriter f(failing);
  for (int i = 0; i < 10; ++i) f.Field(field);
  EXPECT_EQ(f.err().message(), "disk full");
  EXPECT_EQ(f.Flush().message(), "disk full");
  EXPECT_EQ(failing.pieces, (std::vector<size_t>{4096}));
}

}  // namespace
}  // namespace korvane::format::csv
