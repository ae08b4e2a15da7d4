#include "pkg/format/xlsx/bridge.h"

#include "pkg/platform/file.h"

namespace korvane::format::xlsx {

using platform::Error;

const Error errDoubleClose = platform::NewError("WaitingReader: double close");

Error ErrorReader::Close() {
  (void)in_->Close();
  return err_;
}

WaitingReader::~WaitingReader() {
  if (cmd) (void)Close();
}

Error WaitingReader::Close() {
  std::lock_guard<std::mutex> l(Mutex);
  if (!cmd) return errDoubleClose;
  (void)cmd->Kill();  // it may have ended already
  Error waited = cmd->Wait();
  cmd.reset();
  Error closed = ReadCloser->Close();
  return waited ? waited : closed;
}

std::shared_ptr<platform::ReadCloser> TransformVia(std::shared_ptr<platform::ReadCloser> in, const std::string& name,
                                                   std::vector<std::string> args) {
  auto cmd = std::make_unique<platform::Command>(name, std::move(args));
  cmd->Stdin = in;
  cmd->Stderr = platform::Stderr();
  auto out = cmd->StdoutPipe();
  if (!out) return std::make_shared<ErrorReader>(out.error(), in);
  if (Error err = cmd->Start()) return std::make_shared<ErrorReader>(err, in);
  auto rc = std::make_shared<platform::ReadCloserOf>(*out, [in] { return in->Close(); });
  return std::make_shared<WaitingReader>(std::move(cmd), std::move(rc));
}

std::shared_ptr<platform::ReadCloser> FromHTMLSingleSheetSeparateProcess(std::shared_ptr<platform::ReadCloser> in) {
  return TransformVia(std::move(in), "xlsxforge", {"single"});
}

std::shared_ptr<platform::ReadCloser> FromHTMLMultipleSheetSeparateProcess(std::shared_ptr<platform::ReadCloser> in) {
  return TransformVia(std::move(in), "xlsxforge", {"multiple"});
}

}  // namespace korvane::format::xlsx
