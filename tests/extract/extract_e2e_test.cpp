// korvane-html and leafpress as processes on the fixtures that tablegen.py draws: the markup
// read back with the table tokenizer and compared with the drawn grid, the MessagePack
// metadata decoded, the failure texts, broken pipe and exit statuses.
#include <gtest/gtest.h>
#include <msgpack.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pkg/format/pdf/info.h"
#include "pkg/format/pdf/tables.h"
#include "pkg/format/table/tokenizer.h"
#include "pkg/format/table/transform_html.h"
#include "pkg/platform/html/tokenizer.h"
#include "pkg/platform/io.h"
#include "tests/support/support.h"

namespace {

using korvane::platform::ErrEOF;
using korvane::platform::StringReader;

const std::string kBin = KORVANE_BIN_DIR;
const std::string kFixtures = EXTRACT_FIXTURES;

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

using korvane::testing::Outcome;

// Runs a program without a shell, every signal at its default. With read_limit set, only that
// many bytes of its standard output are read before the reading end is closed (0: closed before
// the program can write).
Outcome RunProgram(std::vector<std::string> args, std::optional<size_t> read_limit = {}) {
  korvane::testing::Program p;
  p.Args = std::move(args);
  p.ReadLimit = read_limit;
  p.DefaultSignals = true;
  return korvane::testing::RunProgram(p);
}

Outcome KorvaneHTML(const std::string& file) { return RunProgram({kBin + "/korvane-html", file}); }
Outcome Leafpress(const std::string& file) {
  return RunProgram({kBin + "/leafpress", "--meta-only", file});
}

using korvane::testing::ReadFile;

// The markup read back through the table tokenizer, in the form of the .grid files: "page N"
// for each page, then one line per row, "|" between cells, "{n}" before a cell of colspan n.
std::string GridOf(const std::string& markup) {
  StringReader r(markup);
  auto t = korvane::format::table::NewTokenizer(r);
  std::string grid, page, row;
  bool cells = false;
  int pages = 0;
  for (;;) {
    auto [token, err] = t->Next();
    if (err) {
      EXPECT_EQ(err, ErrEOF) << err.message();
      EXPECT_TRUE(std::holds_alternative<korvane::format::table::DocumentEnd>(token));
      return grid;
    }
    if (auto* c = std::get_if<korvane::format::table::Cell>(&token)) {
      if (cells) row += "|";
      if (c->Width > 1) row += "{" + std::to_string(c->Width) + "}";
      row += c->Content;
      cells = true;
    } else if (std::holds_alternative<korvane::format::table::RowEnd>(token)) {
      page += row + "\n";
      row.clear();
      cells = false;
    } else if (std::holds_alternative<korvane::format::table::PageEnd>(token)) {
      grid += "page " + std::to_string(++pages) + "\n" + page;
      page.clear();
    }
  }
}

TEST(KorvaneHTML, TablesComeBackAsDrawn) {
  for (const char* name : {"tables", "owner-only", "blank"}) {
    Outcome o = KorvaneHTML(Fixture(std::string(name) + ".pdf"));
    EXPECT_EQ(o.ExitStatus, 0) << name << ": " << o.Err;
    std::string want = ReadFile(Fixture(std::string(name == std::string("owner-only") ? "tables"
                                                                                    : name) +
                                        ".grid"));
    EXPECT_EQ(GridOf(o.Out), want) << name;
  }
}

// The attributes that the readers and clients rely on: page-count, page numbers from 1, one
// table per page with text, a unique id, data-page equal to the page's number, data-table 1
// and data-filename the last path element.
TEST(KorvaneHTML, DocumentPageAndTableAttributes) {
  Outcome o = KorvaneHTML(Fixture("tables.pdf"));
  ASSERT_EQ(o.ExitStatus, 0) << o.Err;
  StringReader r(o.Out);
  korvane::platform::html::Tokenizer html(r);
  std::vector<std::map<std::string, std::string>> docs, pages, tables;
  using korvane::platform::html::TokenType;
  for (TokenType tt; (tt = html.Next()) != TokenType::Error;) {
    if (tt != TokenType::StartTag) continue;
    std::map<std::string, std::string> attrs;
    for (const auto& a : html.Attrs()) attrs[a.Key] = a.Val;
    std::string name(html.TagName());
    if (name == "document") docs.push_back(attrs);
    if (name == "page") pages.push_back(attrs);
    if (name == "table") {
      attrs["in-page"] = pages.empty() ? "" : pages.back()["number"];
      tables.push_back(attrs);
    }
  }
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["page-count"], "3");
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i]["number"], std::to_string(i + 1));
  ASSERT_EQ(tables.size(), 2u);  // page 2 has no text
  std::set<std::string> ids;
  for (auto& t : tables) {
    ids.insert(t["id"]);
    EXPECT_FALSE(t["id"].empty());
    EXPECT_EQ(t["data-page"], t["in-page"]);
    EXPECT_EQ(t["data-table"], "1");
    EXPECT_EQ(t["data-filename"], "tables.pdf");
  }
  EXPECT_EQ(ids.size(), tables.size());
}

TEST(KorvaneHTML, FailuresWriteAnExceptionAndStatusOne) {
  struct {
    const char* file;
    std::string markup;
  } cases[] = {
      {"encrypted.pdf", "<exception type=\"GError\" data=\"Document is encrypted\"></exception>\n"},
      {"truncated.pdf",
       "<exception type=\"GError\" data=\"PDF document is damaged\"></exception>\n"},
      {"notes.pdf", "<exception type=\"GError\" data=\"PDF document is damaged\"></exception>\n"},
      {"missing.pdf",
       "<exception type=\"GError\" data=\"PDF document is damaged\"></exception>\n"},
  };
  for (const auto& c : cases) {
    Outcome o = KorvaneHTML(Fixture(c.file));
    EXPECT_EQ(o.ExitStatus, 1) << c.file;
    EXPECT_EQ(o.Out, c.markup) << c.file;
    // The readers take the element as a failure, never as the end of the document.
    StringReader r(o.Out);
    auto t = korvane::format::table::NewTokenizer(r);
    auto [token, err] = t->Next();
    EXPECT_TRUE(err && err != ErrEOF) << c.file;
  }
}

// The first `exception` start tag of the markup, as the readers map it to an error.
korvane::platform::Error ExceptionError(const std::string& markup) {
  StringReader r(markup);
  korvane::platform::html::Tokenizer html(r);
  using korvane::platform::html::TokenType;
  for (TokenType tt; (tt = html.Next()) != TokenType::Error;) {
    if (tt == TokenType::StartTag && html.TagName() == "exception") {
      return korvane::format::table::exceptionTagToError(html.Attrs());
    }
  }
  return {};
}

TEST(KorvaneHTML, ReadersTellEncryptedFromDamaged) {
  using korvane::format::table::ErrPDFDamaged;
  using korvane::format::table::ErrPDFEncrypted;
  EXPECT_TRUE(ExceptionError(KorvaneHTML(Fixture("encrypted.pdf")).Out).Is<ErrPDFEncrypted>());
  for (const char* f : {"truncated.pdf", "notes.pdf"}) {
    EXPECT_TRUE(ExceptionError(KorvaneHTML(Fixture(f)).Out).Is<ErrPDFDamaged>()) << f;
  }
}

// A reader that goes away, before the first page or part-way through a document whose markup
// is far longer than a pipe holds, ends korvane-html with a broken pipe.
TEST(KorvaneHTML, ClosedStdoutEndsTheProgram) {
  for (auto [file, limit] : {std::pair{"tables.pdf", 0}, std::pair{"long.pdf", 4096}}) {
    Outcome o = RunProgram({kBin + "/korvane-html", Fixture(file)}, size_t(limit));
    EXPECT_EQ(o.Signal, SIGPIPE) << file << ": status " << o.ExitStatus;
    EXPECT_EQ(o.Out.size(), size_t(limit)) << file;
  }
}

TEST(ExtractPrograms, WrongArgumentsGiveUsageAndStatusTwo) {
  std::vector<std::vector<std::string>> cases = {
      {kBin + "/korvane-html"},
      {kBin + "/korvane-html", "a.pdf", "b.pdf"},
      {kBin + "/leafpress"},
      {kBin + "/leafpress", Fixture("tables.pdf")},
      {kBin + "/leafpress", "--meta", Fixture("tables.pdf")},
      {kBin + "/leafpress", "--meta-only", Fixture("tables.pdf"), "x"},
  };
  for (auto& args : cases) {
    Outcome o = RunProgram(args);
    EXPECT_EQ(o.ExitStatus, 2) << args.size();
    EXPECT_TRUE(o.Out.empty());
    EXPECT_EQ(o.Err.rfind("usage: ", 0), 0u) << o.Err;
  }
}

struct Metadata {
  int version = 0;
  std::map<std::string, msgpack::object_handle> fields;
};

Metadata Decode(const std::string& out) {
  Metadata m;
  size_t off = 0;
  m.version = msgpack::unpack(out.data(), out.size(), off).get().as<int>();
  msgpack::object_handle map = msgpack::unpack(out.data(), out.size(), off);
  EXPECT_EQ(off, out.size());
  for (const auto& kv : map.get().as<std::map<std::string, msgpack::object>>()) {
    m.fields[kv.first] = msgpack::clone(kv.second);
  }
  return m;
}

TEST(Leafpress, MetadataOfAReadableFile) {
  Outcome o = Leafpress(Fixture("tables.pdf"));
  EXPECT_EQ(o.ExitStatus, 0) << o.Err;
  EXPECT_EQ(o.Err, "");
  Metadata m = Decode(o.Out);
  EXPECT_EQ(m.version, 1);
  ASSERT_EQ(m.fields.size(), 4u);
  EXPECT_EQ(m.fields["Pages"].get().as<int64_t>(), 3);
  EXPECT_EQ(m.fields["Creator"].get().as<std::string>(), "korvane tablegen");
  EXPECT_EQ(m.fields["Producer"].get().as<std::string>().rfind("cairo", 0), 0u);
  EXPECT_EQ(m.fields["Error"].get().type, msgpack::type::STR);
}

TEST(Leafpress, FailuresOnStandardError) {
  struct {
    const char* file;
    std::string wanted;   // a line that standard error must hold
    std::string refused;  // a text it must not hold
  } cases[] = {
      {"encrypted.pdf", "Incorrect password", "Failed to open: 2"},
      {"truncated.pdf", "Failed to open: 2\n", "Incorrect password"},
      {"notes.pdf", "Failed to open: 2\n", "Incorrect password"},
  };
  for (const auto& c : cases) {
    Outcome o = Leafpress(Fixture(c.file));
    EXPECT_EQ(o.ExitStatus, 1) << c.file;
    EXPECT_NE(o.Err.find(c.wanted), std::string::npos) << c.file << ": " << o.Err;
    EXPECT_EQ(o.Err.find(c.refused), std::string::npos) << c.file << ": " << o.Err;
    Metadata m = Decode(o.Out);
    EXPECT_EQ(m.version, 1);
    EXPECT_EQ(m.fields["Pages"].get().as<int64_t>(), 0) << c.file;
  }
  // A file that is no PDF at all gets poppler's own warning too.
  EXPECT_NE(Leafpress(Fixture("notes.pdf")).Err.find("May not be a PDF file"), std::string::npos);
}

TEST(Leafpress, OwnerPasswordOnlyOpens) {
  Outcome o = Leafpress(Fixture("owner-only.pdf"));
  EXPECT_EQ(o.ExitStatus, 0) << o.Err;
  EXPECT_EQ(Decode(o.Out).fields["Pages"].get().as<int64_t>(), 3);
}

// The library's runners find our programs by name in PATH.
class Runners : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    setenv("PATH", (kBin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }
};

TEST_F(Runners, NewInfoReadsAndClassifies) {
  using korvane::format::pdf::NewInfo;
  auto [info, err] = NewInfo(Fixture("tables.pdf"));
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(info.Pages, 3);
  EXPECT_EQ(info.Creator, "korvane tablegen");
  EXPECT_EQ(info.Producer.rfind("cairo", 0), 0u);

  EXPECT_TRUE(NewInfo(Fixture("encrypted.pdf")).second.Is<korvane::format::pdf::ErrIncorrectPassword>());
  for (const char* f : {"truncated.pdf", "notes.pdf", "missing.pdf"}) {
    auto [bad, bad_err] = NewInfo(Fixture(f));
    EXPECT_TRUE(bad_err.Is<korvane::format::pdf::ErrDamaged>()) << f << ": " << bad_err.message();
    EXPECT_NE(bad.Error.find("Failed to open: 2\n"), std::string::npos) << f;
  }
  auto [owner, owner_err] = NewInfo(Fixture("owner-only.pdf"));
  EXPECT_FALSE(owner_err) << owner_err.message();
  EXPECT_EQ(owner.Pages, 3);
}

TEST_F(Runners, TablesToXMLPassesTheMarkupThrough) {
  auto w = std::make_shared<korvane::platform::StringWriter>();
  korvane::format::pdf::TablesToXML(w, Fixture("tables.pdf"));
  EXPECT_EQ(w->str(), KorvaneHTML(Fixture("tables.pdf")).Out);
  EXPECT_EQ(GridOf(w->str()), ReadFile(Fixture("tables.grid")));
}

// A failed korvane-html leaves its own element first, then the runner's, so the readers report
// the document's kind of failure.
TEST_F(Runners, TablesToXMLOnAnEncryptedFile) {
  auto w = std::make_shared<korvane::platform::StringWriter>();
  korvane::format::pdf::TablesToXML(w, Fixture("encrypted.pdf"));
  EXPECT_EQ(w->str(),
            "<exception type=\"GError\" data=\"Document is encrypted\"></exception>\n"
            "<exception filename=\"encrypted.pdf\" type=\"internal\" data=\"exit status 1\" "
            "style=\"display: none\"></exception>\n");
  EXPECT_TRUE(ExceptionError(w->str()).Is<korvane::format::table::ErrPDFEncrypted>());
}

}  // namespace
