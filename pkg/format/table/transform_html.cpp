#include "pkg/format/table/transform_html.h"

#include <thread>

#include "pkg/format/table/tokenizer.h"
#include "pkg/platform/log.h"
#include "pkg/platform/quote.h"
#include "pkg/platform/strconv.h"

namespace korvane::format::table {

namespace html = platform::html;
using platform::Error;

std::string ErrKorvaneHTMLException::message() const {
  return "korvane-html encountered an exception: " + platform::Quote(Exception);
}

std::string ErrUnexpectedTag::message() const {
  return "korvane-html emitted an unexpected tag: " + platform::Quote(Tag);
}

const std::string_view kNoTablesNotice =
    "\n"
    "\t\t<div class=\"notables\">\n"
    "\t\t<h3>\n"
    "\t\tNo tables detected on page\n"
    "\t\t</h3>\n"
    "\t\t<p>This page does not count towards your usage.</p>\n"
    "\t\t<p><a href=\"/faq#ocr\">Help with scanned PDFs and OCR</a></p>\n"
    "\t\t</div>\n"
    "\t\t"
    "\n";

Error exceptionTagToError(const std::vector<html::Attribute>& attrs) {
  auto m = attrMap(attrs);
  const std::string& type = m["type"];
  const std::string& data = m["data"];
  if (type == "GError") {
    if (data == "Document is encrypted") return Error::Make<ErrPDFEncrypted>();
    if (data == "PDF document is damaged" || data == "Failed to read the document catalog") {
      return Error::Make<ErrPDFDamaged>();
    }
  }
  if (type == "AssertionError") return Error::Make<ErrKorvaneHTMLException>("data=" + platform::Quote(data));
  return Error::Make<ErrKorvaneHTMLException>("unknown, data=" + platform::Quote(data));
}

namespace {

int64_t pageNumber(const std::vector<html::Attribute>& attrs) {
  for (const auto& a : attrs) {
    if (a.Key != "number") continue;
    auto n = platform::ScanInt(a.Val);
    return n ? *n : -1;
  }
  return -1;
}

}  // namespace

void TransformHTML(const std::shared_ptr<platform::PipeWriter>& w, platform::Reader& r) {
  html::Tokenizer z(r);
  int64_t nTablesOnPage = 0;
  for (;;) {
    html::TokenType tt = z.Next();
    Error err;
    switch (tt) {
      case html::TokenType::Error:
        if (z.Err() == platform::ErrEOF) {
          (void)w->Close();
        } else {
          (void)w->CloseWithError(z.Err());
        }
        return;
      case html::TokenType::StartTag: {
        std::string_view name = z.TagName();
        if (name == "table") {
          err = w->Write("<table class=\"table table-striped table-bordered\">").err;
          ++nTablesOnPage;
        } else if (name == "page") {
          err = w->Write(fmt::format("<h2 class=\"pagenumber\">Page {}</h2>", pageNumber(z.Attrs()))).err;
          nTablesOnPage = 0;
        } else if (name == "document") {
        } else if (name == "td" || name == "tr") {
          err = w->Write(z.Raw()).err;
        } else if (name == "exception") {
          (void)w->CloseWithError(exceptionTagToError(z.Attrs()));
          return;
        } else if (name == "truncated") {
          (void)w->CloseWithError(Error::Make<ErrTruncated>());
          return;
        } else {
          platform::Logf("ERROR unexpected tag: {}", name);
          (void)w->CloseWithError(Error::Make<ErrUnexpectedTag>(std::string(name)));
          return;
        }
        break;
      }
      case html::TokenType::EndTag: {
        std::string_view name = z.TagName();
        if (name == "page") {
          // A failure here shows at the next write.
          if (nTablesOnPage == 0) (void)w->Write(kNoTablesNotice);
        } else if (name != "document") {
          err = w->Write(z.Raw()).err;
        }
        break;
      }
      default:  // text, self-closing tag, comment, doctype
        err = w->Write(z.Raw()).err;
        break;
    }
    if (err) {
      (void)w->CloseWithError(err);
      return;
    }
  }
}

std::shared_ptr<platform::ReadCloser> TransformHTMLPipeForOutput(std::shared_ptr<platform::ReadCloser> r) {
  auto [outReader, w] = platform::NewPipe();
  std::thread([w = w, r] { TransformHTML(w, *r); }).detach();
  auto close = std::make_shared<closeFunc>([outReader = outReader, r] {
    (void)outReader->Close();
    return r->Close();
  });
  return std::make_shared<platform::ReadCloserOf>(outReader, close);
}

}  // namespace korvane::format::table
