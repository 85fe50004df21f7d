/*
 * Runs a loopback HTTP server for tests. Start builds the optional TLS context and a throwaway CA
 * file, binds a kernel-chosen port and starts an acceptor thread, which polls the listening socket
 * and a wake pipe and spawns one worker thread per connection. Each worker reads requests, records
 * them, picks a route handler or a file below a served folder, and writes the response shaped by
 * its framing, pieces, stall and reset settings. One mutex guards all shared state, and the
 * stopped_ condition lets pauses and stalls end as soon as Stop runs.
 */
#include "tests/support/http/http_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "tests/support/http/http_connection.h"
#include "tests/support/http/test_pki.h"

namespace orva::test {

namespace {

// Size of each read when streaming a response file.
constexpr size_t kFileBlock = 64 * 1024;

// Lets unique_ptr release OpenSSL objects through their C free functions.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};

}  // namespace

struct HttpFixture::Tls {
  TestPki pki;
  std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> context;
};

HttpFixture::HttpFixture(TlsMode tls) : tlsMode_(tls) {}

HttpFixture::~HttpFixture() { Stop(); }

void HttpFixture::Start() {
  // A client that goes away mid-response must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (tlsMode_ != TlsMode::None) {
    tls_ = std::make_unique<Tls>();
    // WrongHost gets a certificate naming only a host the client never asks for, issued by the
    // same throwaway CA as the trusted one.
    const auto names = tlsMode_ == TlsMode::Trusted
                           ? std::vector<std::string>{"127.0.0.1", "localhost"}
                           : std::vector<std::string>{"wrong.example"};
    const TestCertificate cert = tls_->pki.IssueServerCertificate(names);
    tls_->context.reset(SSL_CTX_new(TLS_server_method()));
    if (tls_->context && tls12Only_) {
      SSL_CTX_set_max_proto_version(tls_->context.get(), TLS1_2_VERSION);
      SSL_CTX_set_session_cache_mode(tls_->context.get(), SSL_SESS_CACHE_OFF);
    }
    std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> certBio(
        BIO_new_mem_buf(cert.CertificatePem.data(), static_cast<int>(cert.CertificatePem.size())));
    std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> keyBio(
        BIO_new_mem_buf(cert.PrivateKeyPem.data(), static_cast<int>(cert.PrivateKeyPem.size())));
    std::unique_ptr<X509, Deleter<X509, X509_free>> x509(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // Any failed step, a missing context included, ends Start with an exception before a socket is
    // opened.
    if (!tls_->context || !x509 || !key ||
        SSL_CTX_use_certificate(tls_->context.get(), x509.get()) != 1 ||
        SSL_CTX_use_PrivateKey(tls_->context.get(), key.get()) != 1)
      throw std::runtime_error("fixture server: cannot set up TLS");

    std::string name =
        (std::filesystem::temp_directory_path() / "orva-test-ca-XXXXXX.pem").string();
    // mkstemps creates the file under a unique name while keeping the 4-character ".pem" suffix;
    // it is closed and then rewritten with the CA PEM.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) throw std::runtime_error("fixture server: cannot write the CA file");
    ::close(fd);
    std::ofstream(name, std::ios::binary) << tls_->pki.CaCertificatePem();
    caFile_ = name;
  }

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 from the zeroed address lets the kernel pick a free port, which getsockname reads back
  // into addr.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wakePipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("fixture server: cannot listen on loopback");
  port_ = ntohs(addr.sin_port);
  // running_ is set before the acceptor starts, so any later Stop joins it.
  running_ = true;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void HttpFixture::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    stopping_ = true;
    // Shutting down each open socket makes workers blocked in a read see end of stream; stopping_
    // also makes the acceptor drop any connection it accepts from now on.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes workers paused between pieces or stalled in WaitForStop.
  stopped_.notify_all();
  const char wake = 'x';
  (void)!::write(wakePipe_[1], &wake, 1);
  acceptor_.join();
  // Workers are moved out under the lock and joined without it, because each worker takes the
  // mutex to mark itself done.
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  if (!caFile_.empty()) std::filesystem::remove(caFile_);
  running_ = false;
}

void HttpFixture::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // An interrupted poll loops again; any other poll error ends the acceptor.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Finished workers are joined on each new connection, so threads of closed connections do not
    // pile up until Stop.
    ReapWorkers();
    std::lock_guard lock(mutex_);
    // Checked under the same lock Stop takes, so a connection accepted during Stop never gets a
    // worker that Stop's join would miss.
    if (stopping_) {
      ::close(fd);
      return;
    }
    openFds_.insert(fd);
    // The worker sets this flag under mutex_ as its very last step, which is what ReapWorkers
    // looks for.
    auto done = std::make_shared<bool>(false);
    workers_.push_back({std::thread([this, fd, done] { Serve(fd, done); }), done});
  }
}

void HttpFixture::ReapWorkers() {
  std::vector<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    // Running workers end up in front of split and finished ones behind it; the finished ones are
    // moved out and joined after the lock is released.
    auto split =
        std::partition(workers_.begin(), workers_.end(), [](const Worker& w) { return !*w.done; });
    std::move(split, workers_.end(), std::back_inserter(finished));
    workers_.erase(split, workers_.end());
  }
  for (auto& w : finished) w.thread.join();
}

bool HttpFixture::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate form returns true when stopping_ became true, so Pause gives false on stop and
  // true after a full wait.
  return !stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

bool HttpFixture::WaitForStop() {
  std::unique_lock lock(mutex_);
  // Blocks with no timeout until Stop sets stopping_.
  stopped_.wait(lock, [this] { return stopping_; });
  return false;
}

void HttpFixture::Forget(int fd) {
  std::lock_guard lock(mutex_);
  openFds_.erase(fd);
}

void HttpFixture::Serve(int fd, const std::shared_ptr<bool>& done) {
  {
    // The fd leaves the registry before it is closed, so Stop never shuts
    // down a number the system has already handed out again.
    std::optional<detail::HttpConnection> conn;
    // The connection sits in an optional so it is closed, by reset or orderly close, before done
    // is set below.
    conn.emplace(fd, tls_ ? tls_->context.get() : nullptr);
    bool reset = false;
    // Connection numbers start at 1 and follow the order in which workers reach this point.
    const size_t number = [this] {
      std::lock_guard lock(mutex_);
      return ++connections_;
    }();
    if (conn->Handshake()) {
      while (auto request = detail::ReadRequest(*conn)) {
        request->TlsResumed = conn->Resumed();
        request->Connection = number;
        const HttpResponse response = Respond(*request);
        reset = SendResponse(*conn, response);
        // A reset, or a response that does not keep the connection open, ends the loop after that
        // response.
        if (reset || !KeepsOpen(response)) break;
      }
    }
    Forget(fd);
    if (reset) conn->Reset();
    conn.reset();
  }
  std::lock_guard lock(mutex_);
  *done = true;
}

HttpResponse HttpFixture::Respond(const HttpRequest& request) {
  HttpHandler handler;
  std::filesystem::path file;
  {
    // The request is recorded and waiters woken before routing, so WaitForRequests sees it even if
    // the response never completes.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    requested_.notify_all();
    if (auto it = routes_.find(request.Path); it != routes_.end()) {
      handler = it->second;
    } else {
      // Folders are tried in the order added and the first matching prefix decides. With prefix
      // "/files/", "/files/a/../b.bin" normalizes to "b.bin"; "/files/../x" normalizes to "../x",
      // contains "..", leaves file empty and ends in 404.
      for (const auto& [prefix, folder] : folders_) {
        if (!request.Path.starts_with(prefix)) continue;
        const std::filesystem::path relative =
            std::filesystem::path(request.Path.substr(prefix.size())).lexically_normal();
        const bool escapes = std::any_of(relative.begin(), relative.end(),
                                         [](const auto& part) { return part == ".."; });
        if (!escapes && !relative.is_absolute()) file = folder / relative;
        break;
      }
    }
  }
  // The handler runs after mutex_ is released.
  if (handler) return handler(request);
  std::error_code ec;
  // Only regular files are served; a missing path or a directory falls through to 404.
  if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
    HttpResponse r;
    r.Headers.emplace_back("Content-Type", "application/octet-stream");
    r.File = file;
    return r;
  }
  return HttpResponse::Failure(404, "Not Found");
}

bool HttpFixture::KeepsOpen(const HttpResponse& r) const {
  std::lock_guard lock(mutex_);
  // Close framing, stalls and resets end the connection whatever keepAlive_ says.
  return keepAlive_ && r.Framing != HttpResponse::BodyFraming::Close && !r.StallAfter &&
         !r.ResetAfter;
}

bool HttpFixture::SendResponse(detail::HttpConnection& conn, const HttpResponse& r) {
  std::ifstream file;
  // total is the full body length and goes into Content-Length even when a stall or reset sends
  // less.
  uint64_t total = r.Body.size();
  if (!r.File.empty()) {
    file.open(r.File, std::ios::binary);
    total = std::filesystem::file_size(r.File);
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.Status) + " " + r.Reason + "\r\n";
  for (const auto& [name, value] : r.Headers) head += name + ": " + value + "\r\n";
  if (r.Framing == HttpResponse::BodyFraming::Length)
    head += "Content-Length: " + std::to_string(total) + "\r\n";
  else if (r.Framing == HttpResponse::BodyFraming::Chunked)
    head += "Transfer-Encoding: chunked\r\n";
  head += KeepsOpen(r) ? "\r\n" : "Connection: close\r\n\r\n";
  if (!conn.WriteAll(head)) return false;

  constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
  // limit is the most body bytes to send: a 1000-byte body with ResetAfter 300 sends 300.
  const uint64_t limit = std::min({total, uint64_t{r.StallAfter.value_or(kNoLimit)},
                                   uint64_t{r.ResetAfter.value_or(kNoLimit)}});
  uint64_t sent = 0;
  const auto gap = [this] {
    std::lock_guard lock(mutex_);
    return pieceGap_;
  }();
  const bool chunked = r.Framing == HttpResponse::BodyFraming::Chunked;
  const auto send = [&](std::string_view piece) {
    // Each piece is cut to what remains of limit; an empty piece sends nothing and counts as
    // success.
    piece = piece.substr(0, limit - sent);
    if (piece.empty()) return true;
    sent += piece.size();
    if (!chunked) return conn.WriteAll(piece);
    char size[32];
    // Chunk sizes go out in hex, so a 4096-byte piece is preceded by 1000 and CRLF.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    return conn.WriteAll(std::string(size) + std::string(piece) + "\r\n");
  };

  if (file.is_open()) {
    std::string block(kFileBlock, '\0');
    while (sent < limit) {
      file.read(block.data(), static_cast<std::streamsize>(block.size()));
      const auto n = static_cast<size_t>(file.gcount());
      // A read that returns nothing before limit ends the response with false, so no reset
      // follows.
      if (n == 0 || !send(std::string_view(block.data(), n))) return false;
    }
  } else {
    const std::string_view body = r.Body;
    size_t offset = 0;
    bool first = true;
    const auto next = [&](size_t size) {
      // Every piece but the first waits gap first; a stop during the wait abandons the response.
      if (!first && !Pause(gap)) return false;
      first = false;
      const bool ok = send(body.substr(offset, size));
      offset += std::min(size, body.size() - offset);
      return ok;
    };
    // With a 10-byte body and Pieces {4, 4}, this sends 4 and 4, then the remaining 2 below; sizes
    // running past the end are cut to what is left.
    for (size_t size : r.Pieces)
      if (offset < body.size() && !next(size)) return false;
    if (offset < body.size() && !next(body.size() - offset)) return false;
  }

  // Checked before the stall, so when both are set the smaller one decides which branch is
  // reached.
  if (r.ResetAfter && sent >= *r.ResetAfter) {
    // Give the client time to read what was sent: a reset may discard data
    // still in flight.
    Pause(gap);
    return true;
  }
  if (r.StallAfter && sent >= *r.StallAfter) {
    WaitForStop();
    return false;
  }
  // The closing zero-size chunk goes out only when the whole body was sent.
  if (chunked) conn.WriteAll("0\r\n\r\n");
  return false;
}

void HttpFixture::Route(const std::string& path, HttpResponse response) {
  // The response is copied into the handler, so every request gets the same canned answer.
  Route(path, [response](const HttpRequest&) { return response; });
}

void HttpFixture::Route(const std::string& path, HttpHandler handler) {
  std::lock_guard lock(mutex_);
  // Setting a path again replaces its earlier route.
  routes_[path] = std::move(handler);
}

void HttpFixture::ServeDirectory(const std::string& prefix, const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folders_.emplace_back(prefix, folder);
}

void HttpFixture::SetPieceGap(std::chrono::milliseconds gap) {
  std::lock_guard lock(mutex_);
  pieceGap_ = gap;
}

std::string HttpFixture::BaseUrl() const {
  return std::string(tlsMode_ == TlsMode::None ? "http" : "https") +
         "://127.0.0.1:" + std::to_string(port_);
}

std::string HttpFixture::Url(std::string_view path) const { return BaseUrl() + std::string(path); }

std::vector<HttpRequest> HttpFixture::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t HttpFixture::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

size_t HttpFixture::RequestCount(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                           [&](const HttpRequest& r) { return r.Path == path; }));
}

bool HttpFixture::WaitForRequests(std::string_view path, size_t count,
                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Rechecked on each notification from Respond: true once path reaches count, false on timeout.
  return requested_.wait_for(lock, limit, [&] {
    return static_cast<size_t>(
               std::count_if(requests_.begin(), requests_.end(),
                             [&](const HttpRequest& r) { return r.Path == path; })) >= count;
  });
}

}  // namespace orva::test
