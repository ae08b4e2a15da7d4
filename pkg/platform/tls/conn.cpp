#include "pkg/platform/tls/conn.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "pkg/platform/tls/openssl_error.h"

namespace korvane::platform::tls {

// The socket BIO of a Conn: the first bytes from the prefix, then recv/send on the descriptor
// with MSG_NOSIGNAL (OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE).
struct BioAccess {
  static int Read(BIO* b, char* out, size_t len, size_t* got) {
    auto* c = static_cast<Conn*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (c->prefix_pos_ < c->prefix_.size()) {
      size_t n = std::min(len, c->prefix_.size() - c->prefix_pos_);
      std::memcpy(out, c->prefix_.data() + c->prefix_pos_, n);
      c->prefix_pos_ += n;
      if (c->prefix_pos_ == c->prefix_.size()) std::string().swap(c->prefix_);
      *got = n;
      return 1;
    }
    for (;;) {
      ssize_t n = ::recv(c->fd_, out, len, 0);
      if (n > 0) {
        *got = static_cast<size_t>(n);
        return 1;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        BIO_set_retry_read(b);
      } else {
        c->sys_errno_ = errno;
      }
      return 0;
    }
  }

  static int Write(BIO* b, const char* in, size_t len, size_t* put) {
    auto* c = static_cast<Conn*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    for (;;) {
      ssize_t n = ::send(c->fd_, in, len, MSG_NOSIGNAL);
      if (n >= 0) {
        *put = static_cast<size_t>(n);
        return 1;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        BIO_set_retry_write(b);
      } else {
        c->sys_errno_ = errno;
      }
      return 0;
    }
  }

  static long Ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

  static int Create(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
  }

  static const BIO_METHOD* Method() {
    static BIO_METHOD* m = [] {
      BIO_METHOD* bm = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "korvane socket");
      BIO_meth_set_read_ex(bm, &Read);
      BIO_meth_set_write_ex(bm, &Write);
      BIO_meth_set_ctrl(bm, &Ctrl);
      BIO_meth_set_create(bm, &Create);
      return bm;
    }();
    return m;
  }
};

Conn::Conn(std::shared_ptr<net::TCPConn> tcp, std::string prefix)
    : tcp_(std::move(tcp)), fd_(tcp_->Fd()), prefix_(std::move(prefix)) {}

Conn::~Conn() { (void)Close(); }

Result<std::unique_ptr<Conn>> Conn::Server(std::shared_ptr<net::TCPConn> tcp, std::shared_ptr<const ServerConfig> config,
                                           std::string prefix) {
  std::unique_ptr<Conn> c(new Conn(std::move(tcp), std::move(prefix)));
  const int fd = c->fd_;
  // TLS records and HTTP/2 frames are already gathered before they are written.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  c->config_ = std::move(config);
  ERR_clear_error();
  c->ssl_ = SSL_new(c->config_->Context());
  if (c->ssl_ == nullptr) return OpenSSLError("tls: cannot create connection");
  BIO* bio = BIO_new(BioAccess::Method());
  if (bio == nullptr) return OpenSSLError("tls: cannot create connection");
  BIO_set_data(bio, c.get());
  SSL_set_bio(c->ssl_, bio, bio);
  // A peer that closes without close_notify ends the stream like one that sends it.
  SSL_set_options(c->ssl_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_set_accept_state(c->ssl_);
  return c;
}

platform::Error Conn::SetNonBlocking() {
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) return ErrnoError("fcntl", "", errno);
  return {};
}

bool Conn::Await(Want w, int ms) {
  if (w == Want::kNothing) return true;
  pollfd pfd{fd_, static_cast<short>(w == Want::kRead ? POLLIN : POLLOUT), 0};
  int rc;
  do {
    rc = ::poll(&pfd, 1, ms);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

Conn::Step Conn::Failed(int rc, const char* op) {
  int e = SSL_get_error(ssl_, rc);
  switch (e) {
    case SSL_ERROR_WANT_READ:
      return {0, Want::kRead, {}};
    case SSL_ERROR_WANT_WRITE:
      return {0, Want::kWrite, {}};
    case SSL_ERROR_ZERO_RETURN:
      return {0, Want::kNothing, ErrEOF};
    case SSL_ERROR_SYSCALL: {
      ERR_clear_error();
      if (sys_errno_ == 0) return {0, Want::kNothing, ErrEOF};
      platform::Error cause = ErrnoError(op, "", sys_errno_);
      return {0, Want::kNothing,
              WrapError(fmt::format("{} tcp {}->{}: {}", op, LocalAddr(), RemoteAddr(), cause.message()), cause)};
    }
    default:
      return {0, Want::kNothing,
              Errorf("{} tls {}->{}: {}", op, LocalAddr(), RemoteAddr(), OpenSSLReason("unknown error"))};
  }
}

platform::Error Conn::Handshake() {
  for (;;) {
    ERR_clear_error();
    sys_errno_ = 0;
    int rc = SSL_do_handshake(ssl_);
    if (rc == 1) return {};
    int e = SSL_get_error(ssl_, rc);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      (void)Await(e == SSL_ERROR_WANT_READ ? Want::kRead : Want::kWrite, -1);
      continue;
    }
    if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN) {
      std::string reason = OpenSSLReason(sys_errno_ != 0 ? ErrnoText(sys_errno_) : "EOF");
      return NewError(std::move(reason));
    }
    return NewError(OpenSSLReason("unknown error"));
  }
}

std::string Conn::NegotiatedProtocol() const {
  const unsigned char* p = nullptr;
  unsigned int n = 0;
  SSL_get0_alpn_selected(ssl_, &p, &n);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), n);
}

Conn::Step Conn::TryRead(std::span<char> p) {
  if (closed_) return {0, Want::kNothing, NewError("use of closed network connection")};
  if (p.empty()) return {};
  ERR_clear_error();
  sys_errno_ = 0;
  size_t n = 0;
  int rc = SSL_read_ex(ssl_, p.data(), p.size(), &n);
  if (rc == 1) return {n, Want::kNothing, {}};
  return Failed(rc, "read");
}

Conn::Step Conn::TryWrite(std::string_view p) {
  if (closed_) return {0, Want::kNothing, NewError("use of closed network connection")};
  if (p.empty()) return {};
  ERR_clear_error();
  sys_errno_ = 0;
  size_t n = 0;
  int rc = SSL_write_ex(ssl_, p.data(), p.size(), &n);
  if (rc == 1) return {n, Want::kNothing, {}};
  return Failed(rc, "write");
}

bool Conn::Pending() const { return !closed_ && (prefix_pos_ < prefix_.size() || SSL_pending(ssl_) > 0); }

IOResult Conn::Read(std::span<char> p) {
  for (;;) {
    Step s = TryRead(p);
    if (s.n > 0 || s.err) return {s.n, s.err};
    if (p.empty()) return {0, {}};
    (void)Await(s.want, -1);
  }
}

IOResult Conn::Write(std::string_view p) {
  size_t total = 0;
  while (total < p.size()) {
    Step s = TryWrite(p.substr(total));
    total += s.n;
    if (s.err) return {total, s.err};
    if (s.n == 0) (void)Await(s.want, -1);
  }
  return {total, {}};
}

IOResult Conn::Write2(std::string_view a, std::string_view b) {
  // One record for a small header and body rather than two.
  constexpr size_t kJoinBelow = 16 * 1024;
  if (!a.empty() && !b.empty() && a.size() + b.size() <= kJoinBelow) {
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a).append(b);
    return Write(joined);
  }
  return net::Conn::Write2(a, b);
}

platform::Error Conn::Close() {
  if (closed_) return {};
  closed_ = true;
  if (ssl_ != nullptr) {
    ERR_clear_error();
    // close_notify, if the session is still usable: one attempt that never blocks, and no wait
    // for the peer's.
    (void)SetNonBlocking();
    if (SSL_is_init_finished(ssl_)) (void)SSL_shutdown(ssl_);
    ERR_clear_error();
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  fd_ = -1;
  return tcp_->Close();
}

void Conn::CloseWrite() {
  if (closed_) return;
  ERR_clear_error();
  // One attempt that never blocks; reads after it may then meet kRead and wait in poll.
  (void)SetNonBlocking();
  if (SSL_is_init_finished(ssl_)) (void)SSL_shutdown(ssl_);
  ERR_clear_error();
  ::shutdown(fd_, SHUT_WR);
}

bool Conn::WaitReadable(int ms) {
  if (closed_) return false;
  if (Pending()) return true;
  return Await(Want::kRead, ms);
}

}  // namespace korvane::platform::tls
