// One accepted connection of the fixture server, plain or TLS: blocking reads
// and writes, an orderly close or a reset. Internal to the fixture.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orva::test {

struct HttpRequest;

namespace detail {

class HttpConnection {
 public:
  // Takes ownership of fd. With a TLS context the handshake runs in Handshake().
  HttpConnection(int fd, SSL_CTX* tls);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection();  // orderly close unless Reset() ran

  bool Handshake();
  bool Resumed() const { return ssl_ != nullptr && SSL_session_reused(ssl_) == 1; }
  // Up to `size` bytes; 0 at end of stream or on error.
  size_t ReadSome(char* buffer, size_t size);
  bool WriteAll(std::string_view data);
  // Ends the connection with a TCP reset.
  void Reset();

 private:
  int fd_;
  SSL* ssl_ = nullptr;
};

// Reads one request: the header block, then a Content-Length body. Nothing
// when the peer closes early or the header block is oversized.
std::optional<HttpRequest> ReadRequest(HttpConnection& conn);

}  // namespace detail
}  // namespace orva::test
