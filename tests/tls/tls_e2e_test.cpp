// korvane-server's secure listener as clients see it: the built program with a PEM file (or
// user data) of the test's own, curl over HTTP/2 and HTTPS/1.1 beside the plain listener, raw
// sockets for what curl will not send. Fake leafpress and korvane-html scripts make the
// conversions quick and exact; the real xlsxforge writes the workbooks.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "pkg/platform/http/server_test_util.h"
#include "pkg/platform/tls/testcerts_test.h"
#include "tests/server/server_process.h"
#include "tests/support/fake_programs.h"

namespace korvane::testing {
namespace {

using platform::tls::testing::KeyPair;
using platform::tls::testing::TestCerts;

const std::string kBin = KORVANE_BIN_DIR;
const char kPlainReply[] = "HTTP/1.0 400 Bad Request\r\n\r\nClient sent an HTTP request to an HTTPS server.\n";
const char kMeta[] = "printf '\\001\\200'";  // MessagePack: version 1, an empty map
const char kMarkup[] =
    "echo '<document page-count=\"1\"><page number=\"1\"><table><tr><td>a &amp; b</td><td>1,234</td></tr>"
    "<tr><td colspan=\"2\">x<br/>y</td></tr></table></page></document>'";

struct CurlResult {
  int status = -1;
  std::string out, err;
};

// curl with fixed arguments; never a proxy, never longer than a minute.
CurlResult Curl(std::vector<std::string> args) {
  Program p;
  p.Args = {"curl", "-sS", "--noproxy", "*", "--max-time", "60"};
  p.Args.insert(p.Args.end(), args.begin(), args.end());
  Outcome o = RunProgram(p);
  return {o.ExitStatus, o.Out, o.Err};
}

// The thread count once it has held still for a moment (threads that were ending have ended).
int StableThreadCount(pid_t pid);

int ThreadCount(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    (void)e;
    ++n;
  }
  return n;
}

int StableThreadCount(pid_t pid) {
  int last = -1, same = 0;
  for (int i = 0; i < 200 && same < 3; ++i) {
    int now = ThreadCount(pid);
    same = now == last ? same + 1 : 0;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return last;
}

// The TCP ports the process listens on, from its socket descriptors and /proc/net/tcp{,6}.
std::set<int> ListeningPorts(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::set<int> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream in(ReadFile(table));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
      f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      if (state == "0A" && inodes.count(inode)) ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    }
  }
  return ports;
}

class SecureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes_.Add("leafpress", kMeta);
    fakes_.Add("korvane-html", kMarkup);
    std::filesystem::create_symlink(kBin + "/xlsxforge", fakes_.Dir() + "/xlsxforge");
  }
  void TearDown() override {
    if (server_ && server_->Running()) {
      EXPECT_TRUE(server_->Settled()) << server_->State();
      EXPECT_TRUE(Eventually([&] { return ThreadCount(server_->Pid()) == threads_; }))
          << ThreadCount(server_->Pid()) << " threads, " << threads_ << " when the listeners were up";
    }
  }

  // Starts the server with `pem` as its PEM file; SSL_PORT is a free port unless `ssl_port`
  // says otherwise (std::nullopt: unset).
  void Start(const std::string& pem, std::optional<std::string> ssl_port = "", bool wait_tls = true) {
    std::map<std::string, std::string> env = {{"SELMARSH_PEM", dir_.File("selmarsh.pem", pem)}};
    if (ssl_port && ssl_port->empty()) {
      ssl_port_ = FreePort();
      ssl_port = std::to_string(ssl_port_);
    }
    if (ssl_port) env["SSL_PORT"] = *ssl_port;
    server_ = std::make_unique<ServerProcess>(fakes_.Dir() + ":/usr/bin:/bin", env);
    if (!ssl_port) unset_ssl_port_ = true;
    ASSERT_TRUE(server_->Start()) << server_->Log();
    if (wait_tls) {
      ASSERT_TRUE(Eventually([&] { return ListeningPorts(server_->Pid()).count(ssl_port_) > 0; })) << server_->Log();
    }
    threads_ = StableThreadCount(server_->Pid());
  }
  void StartWith(const KeyPair& kp) { Start(kp.cert + kp.key); }

  std::string Secure(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(ssl_port_) + path; }
  std::string Plain(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_->Port()) + path; }

  static TestCerts& Certs() {
    static TestCerts certs;
    return certs;
  }
  static const KeyPair& EC() {
    static KeyPair kp = Certs().SelfSigned("ec");
    return kp;
  }

  FakePrograms fakes_;
  ScratchDir dir_;
  std::unique_ptr<ServerProcess> server_;
  int ssl_port_ = 0;
  bool unset_ssl_port_ = false;
  int threads_ = 0;
};

TEST_F(SecureTest, ServesWhatThePlainListenerServes) {
  StartWith(EC());
  const std::string ca = dir_.File("ca.pem", EC().cert);
  const std::string pdf = dir_.File("tables.pdf", "%PDF-1.4 not really\n");
  for (std::string proto : {"--http2", "--http1.1"}) {
    const std::string want = proto == "--http2" ? "2" : "1.1";
    CurlResult v = Curl({proto, "--cacert", ca, "-o", "/dev/null", "-w", "%{http_version} %{http_code}", Secure("/version")});
    EXPECT_EQ(v.out, want + " 200") << proto << ": " << v.err;

    for (std::string format : {"xml", "html", "csv", "xlsx-single", "xlsx-multiple"}) {
      CurlResult plain = Curl({"-F", "f=@" + pdf, Plain("/api?format=" + format)});
      CurlResult secure = Curl({proto, "--cacert", ca, "-F", "f=@" + pdf, Secure("/api?format=" + format)});
      ASSERT_EQ(plain.status, 0) << plain.err;
      EXPECT_EQ(secure.status, 0) << proto << " " << format << ": " << secure.err;
      EXPECT_FALSE(plain.out.empty()) << format;
      EXPECT_TRUE(secure.out == plain.out) << proto << " " << format << ": " << secure.out.size() << " bytes, "
                                           << plain.out.size() << " over plain HTTP";
    }
    CurlResult bad = Curl({proto, "--cacert", ca, "-F", "f=@" + pdf, "-w", "%{http_code}", Secure("/api?format=XML")});
    EXPECT_TRUE(bad.out.ends_with("400")) << proto << ": " << bad.out;

    // Compressed on request, and the same bytes once decompressed.
    CurlResult page = Curl({proto, "--cacert", ca, Secure("/api")});
    CurlResult gz = Curl({proto, "--cacert", ca, "--compressed", "-D", "-", Secure("/api")});
    EXPECT_NE(Lower(gz.out).find("content-encoding: gzip\r\n"), std::string::npos) << proto;
    EXPECT_TRUE(gz.out.ends_with(page.out)) << proto;
    EXPECT_GT(page.out.size(), 1000u);

    // A byte range of a static file.
    CurlResult whole = Curl({proto, "--cacert", ca, Secure("/favicon.ico")});
    CurlResult range = Curl({proto, "--cacert", ca, "-r", "10-109", "-w", "\n%{http_code}", Secure("/favicon.ico")});
    ASSERT_GT(whole.out.size(), 110u);
    EXPECT_EQ(range.out, whole.out.substr(10, 100) + "\n206") << proto;
  }
}

TEST_F(SecureTest, PlainHTTPGetsTheBareReply) {
  StartWith(EC());
  for (const std::string& request : std::vector<std::string>{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HEAD / HTTP/1.0\r\n\r\n",
                              "POST /api HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'),
                              "PUT /x HTTP/1.1\r\n\r\n", "OPTIONS * HTTP/1.1\r\n\r\n"}) {
    Reply r = Exchange(ssl_port_, request);
    EXPECT_EQ(r.raw, kPlainReply) << request.substr(0, 20);
  }
  EXPECT_EQ(server_->LogMessages(), std::vector<std::string>{"using selmarsh server PEMs from local file"});
}

TEST_F(SecureTest, FailedHandshakesAreLogged) {
  StartWith(EC());
  Reply garbage = Exchange(ssl_port_, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(garbage.raw, "");
  // curl without the certificate refuses it and says so with an alert.
  CurlResult untrusted = Curl({"--http2", Secure("/")});
  EXPECT_NE(untrusted.status, 0);
  EXPECT_TRUE(Eventually([&] { return server_->LogMessages().size() == 3; })) << server_->Log();
  auto log = server_->LogMessages();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(std::regex_match(log[1], std::regex("http: TLS handshake error from 127\\.0\\.0\\.1:[0-9]+: wrong version number")))
      << log[1];
  EXPECT_TRUE(std::regex_match(log[2], std::regex("http: TLS handshake error from 127\\.0\\.0\\.1:[0-9]+: tlsv1 alert unknown ca")))
      << log[2];
  // The listener serves on.
  CurlResult ok = Curl({"-k", "-o", "/dev/null", "-w", "%{http_code}", Secure("/")});
  EXPECT_EQ(ok.out, "200");
}

TEST_F(SecureTest, KeysAndCertificates) {
  auto rsa = Certs().SelfSigned("rsa:2048");
  auto ed = Certs().SelfSigned("ed25519");
  auto expired = Certs().Expired();
  auto chain = Certs().ChainOfTwo();
  struct Case {
    std::string name, pem;
    std::vector<std::string> trust;
  } cases[] = {
      {"RSA", rsa.cert + rsa.key, {"--cacert", dir_.File("rsa.pem", rsa.cert)}},
      {"Ed25519", ed.cert + ed.key, {"--cacert", dir_.File("ed.pem", ed.cert)}},
      {"expired, served all the same", expired.key + expired.cert, {"-k"}},
      {"chain of two, key first", chain.key + chain.leaf + chain.ca, {"--cacert", chain.ca_path}},
  };
  for (const auto& c : cases) {
    Start(c.pem);
    std::vector<std::string> args = c.trust;
    args.insert(args.end(), {"--http2", "-o", "/dev/null", "-w", "%{http_version} %{http_code}", Secure("/")});
    CurlResult r = Curl(args);
    EXPECT_EQ(r.out, "2 200") << c.name << ": " << r.err;
    server_->Stop();
  }
  // Both certificates of the chain reach the client, the server's first.
  Start(chain.leaf + chain.ca + chain.key);
  Program s;
  s.Args = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(ssl_port_), "-showcerts"};
  s.StdinText = "";
  Outcome o = RunProgram(s);
  std::regex subject("\\n ?[0-9] s:([^\\n]*)");
  std::vector<std::string> subjects;
  for (std::sregex_iterator it(o.Out.begin(), o.Out.end(), subject), end; it != end; ++it) subjects.push_back((*it)[1]);
  ASSERT_EQ(subjects.size(), 2u) << o.Out;
  EXPECT_NE(subjects[0].find("localhost"), std::string::npos);
  EXPECT_NE(subjects[1].find("korvane test CA"), std::string::npos);
}

TEST_F(SecureTest, SSLPortTextPassesTheIntegerScan) {
  // Digits with letters: the text stays as it is, the bind fails, nothing is said.
  Start(EC().cert + EC().key, "8443abc", false);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ListeningPorts(server_->Pid()), std::set<int>{server_->Port()});
  EXPECT_EQ(server_->LogMessages(), std::vector<std::string>{"using selmarsh server PEMs from local file"});
  EXPECT_EQ(Get(server_->Port(), "/version").code, 200);
  server_->Stop();

  // 0: the system chooses, and nothing says which.
  Start(EC().cert + EC().key, "0", false);
  std::set<int> ports;
  ASSERT_TRUE(Eventually([&] { return (ports = ListeningPorts(server_->Pid())).size() == 2; }));
  ports.erase(server_->Port());
  ssl_port_ = *ports.begin();
  CurlResult r = Curl({"-k", "--http2", "-o", "/dev/null", "-w", "%{http_version}", Secure("/")});
  EXPECT_EQ(r.out, "2");
  EXPECT_EQ(server_->LogMessages(), std::vector<std::string>{"using selmarsh server PEMs from local file"});
}

TEST_F(SecureTest, Port443WhenUnsetOrNotANumber) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding port 443 needs root";
  for (std::optional<std::string> port : {std::optional<std::string>(), std::optional<std::string>(""),
                                          std::optional<std::string>("https")}) {
    std::map<std::string, std::string> env = {{"SELMARSH_PEM", dir_.File("selmarsh.pem", EC().cert + EC().key)}};
    if (port) env["SSL_PORT"] = *port;
    server_ = std::make_unique<ServerProcess>(fakes_.Dir() + ":/usr/bin:/bin", env);
    ASSERT_TRUE(server_->Start()) << server_->Log();
    EXPECT_TRUE(Eventually([&] { return ListeningPorts(server_->Pid()).count(443) > 0; }))
        << (port ? *port : "unset") << ": " << server_->Log();
    ssl_port_ = 443;
    CurlResult r = Curl({"-k", "-o", "/dev/null", "-w", "%{http_code}", Secure("/")});
    EXPECT_EQ(r.out, "200");
    server_->Stop();
  }
  server_.reset();
}

TEST_F(SecureTest, HTTP2ClientsThatGoAway) {
  // A long CSV reply: a client that reads slowly and then gives up, one that gives up at once,
  // and many streams at a time on one connection.
  fakes_.Add("korvane-html",
             "echo '<document page-count=\"1\"><page number=\"1\"><table>'; yes '<tr><td>abcdef</td><td>12345</td></tr>' | "
             "head -n 400000; echo '</table></page></document>'");
  StartWith(EC());
  const std::string pdf = dir_.File("big.pdf", "%PDF-1.4\n");
  CurlResult slow = Curl({"-k", "--http2", "--limit-rate", "200K", "--max-time", "2", "-F", "f=@" + pdf, "-o",
                          "/dev/null", Secure("/api?format=csv")});
  EXPECT_EQ(slow.status, 28) << "curl's time-out: " << slow.err;
  EXPECT_TRUE(server_->Settled()) << server_->State();
  CurlResult whole = Curl({"-k", "--http2", "-F", "f=@" + pdf, "-o", "/dev/null", "-w", "%{size_download}", Secure("/api?format=csv")});
  EXPECT_EQ(whole.out, std::to_string(400000 * 13)) << whole.err;

  std::vector<std::string> args = {"-k", "--http2", "--parallel", "--parallel-max", "50", "-w", "%{http_code}\n"};
  for (int i = 0; i < 50; ++i) args.insert(args.end(), {"-o", "/dev/null", Secure("/version")});
  CurlResult many = Curl(args);
  EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 50);
  EXPECT_EQ(many.out.find_first_not_of("200\n"), std::string::npos) << many.out;
}

TEST_F(SecureTest, PEMsFromUserData) {
  platform::http::testing::TestServer metadata;
  const std::string pems = "#!/bin/bash\necho configured\n" + EC().key + EC().cert;
  metadata.Set([&](platform::http::ResponseWriter& w, platform::http::Request& r) {
    if (r.Path == "/latest/user-data") (void)w.Write(pems);
  });
  ssl_port_ = FreePort();
  server_ = std::make_unique<ServerProcess>(
      fakes_.Dir() + ":/usr/bin:/bin",
      std::map<std::string, std::string>{{"SELMARSH_PEM", dir_.Path("absent.pem")},
                                         {"SSL_PORT", std::to_string(ssl_port_)},
                                         {"AWS_EC2_METADATA_SERVICE_ENDPOINT", metadata.URL("")}});
  ASSERT_TRUE(server_->Start()) << server_->Log();
  ASSERT_TRUE(Eventually([&] { return ListeningPorts(server_->Pid()).count(ssl_port_) > 0; })) << server_->Log();
  threads_ = StableThreadCount(server_->Pid());
  EXPECT_EQ(server_->LogMessages(),
            (std::vector<std::string>{"failed to read configuration data from local file: open " + dir_.Path("absent.pem") +
                                          ": no such file or directory",
                                      "using selmarsh server PEMs from AWS user data"}));
  CurlResult r = Curl({"--cacert", dir_.File("ca.pem", EC().cert), "-o", "/dev/null", "-w", "%{http_version}", Secure("/")});
  EXPECT_EQ(r.out, "2");
}

TEST_F(SecureTest, UserDataDeadline) {
  // A metadata service that takes the connection and never answers: after 30 seconds the loader
  // gives up, and the plain listener serves all the while.
  auto silent = platform::net::Listener::Listen("127.0.0.1:0");
  ASSERT_TRUE(silent);
  const std::string url = "http://127.0.0.1:" + std::to_string((*silent)->Port());
  server_ = std::make_unique<ServerProcess>(
      fakes_.Dir() + ":/usr/bin:/bin",
      std::map<std::string, std::string>{{"SELMARSH_PEM", dir_.Path("absent.pem")}, {"AWS_EC2_METADATA_SERVICE_ENDPOINT", url}});
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(server_->Start()) << server_->Log();
  EXPECT_EQ(Get(server_->Port(), "/version").code, 200);
  ASSERT_TRUE(Eventually([&] { return server_->LogMessages().size() == 2; }, 40)) << server_->Log();
  threads_ = StableThreadCount(server_->Pid());
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 29.5);
  EXPECT_LE(took, 33);
  EXPECT_EQ(server_->LogMessages()[1], "failed to read configuration data from AWS user data: Get \"" + url +
                                           "/latest/user-data\": context deadline exceeded");
  // The count of descriptors at start held the loader's connection: no settling against it.
  EXPECT_EQ(server_->Stop().ExitStatus, 0);
}

}  // namespace
}  // namespace korvane::testing
