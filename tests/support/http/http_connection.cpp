/*
 * Wraps one accepted socket, optionally with an OpenSSL session bound to the same descriptor, so
 * reads and writes go through SSL when a session exists and straight to the socket otherwise.
 * Handshake must run before the first read. The destructor closes in order (close_notify,
 * half-close, close), while Reset closes abruptly and sets the descriptor to -1 so the destructor
 * then does nothing.
 */
#include "tests/support/http/http_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orva::test::detail {

HttpConnection::HttpConnection(int fd, SSL_CTX* tls) : fd_(fd) {
  const int one = 1;
  // Pieces must leave as they are written.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (tls != nullptr) {
    ssl_ = SSL_new(tls);
    if (ssl_ != nullptr) SSL_set_fd(ssl_, fd_);
  }
}

HttpConnection::~HttpConnection() {
  // fd_ is -1 after Reset, which has already freed and closed everything.
  if (fd_ < 0) return;
  if (ssl_ != nullptr) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  ::shutdown(fd_, SHUT_WR);
  ::close(fd_);
}

bool HttpConnection::Handshake() {
  if (ssl_ == nullptr) return true;
  return SSL_accept(ssl_) == 1;
}

size_t HttpConnection::ReadSome(char* buffer, size_t size) {
  if (ssl_ != nullptr) {
    // Any non-positive SSL result, clean close or error alike, is reported as 0, the same as end
    // of stream.
    const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
}

bool HttpConnection::WriteAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n;
    if (ssl_ != nullptr) {
      n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
      if (n <= 0) return false;
    } else {
      // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE; short writes loop until every
      // byte is out.
      n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void HttpConnection::Reset() {
  if (fd_ < 0) return;
  // Linger on with a zero timeout makes close send a TCP reset instead of a FIN; the SSL object is
  // freed without SSL_shutdown, so no close_notify goes out first.
  const linger hard{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  if (ssl_ != nullptr) SSL_free(ssl_);
  ssl_ = nullptr;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace orva::test::detail
