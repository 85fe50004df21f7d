// A small HTTP/HTTPS server for tests, on a free loopback port, started and
// stopped by the test itself. Routes answer with canned responses or
// handlers; the response can be shaped the ways real servers and networks
// misbehave (close-delimited or chunked bodies, pieces of given sizes, stalls,
// resets, a certificate for another host). Every request is recorded.
//
//   orva::test::HttpFixture server(orva::test::TlsMode::Trusted);
//   server.Route("/meta.json", orva::test::HttpResponse::Text("{}"));
//   server.Start();
//   settings.CAFile = server.CaFile();
//   client.Get(server.Url("/meta.json"), {});
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orva::test {

namespace detail {
class HttpConnection;
}

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string Method;
  std::string Target;       // as sent: origin form, or absolute form through a proxy
  std::string Path;         // Target without scheme, host and query
  std::string HeaderBlock;  // the header lines as received, request line excluded
  HttpHeaders Headers;      // in the order received
  std::string Body;
  bool TlsResumed = false;  // the connection resumed an earlier TLS session
  size_t Connection = 0;    // which accepted connection carried it, from 1

  // The first header of that name (case-insensitive).
  std::optional<std::string> Header(std::string_view name) const;
};

struct HttpResponse {
  enum class BodyFraming {
    Length,   // Content-Length
    Chunked,  // Transfer-Encoding: chunked, one chunk per piece
    Close,    // no length: the body ends when the connection closes
  };

  int Status = 200;
  std::string Reason = "OK";
  HttpHeaders Headers;
  std::string Body;
  BodyFraming Framing = BodyFraming::Length;
  // Sends the body in pieces of these sizes (the rest of the body last),
  // pausing between pieces so each arrives on its own.
  std::vector<size_t> Pieces;
  // Sends this many bytes of the body, then holds the connection open without
  // sending more until the server stops.
  std::optional<size_t> StallAfter;
  // Sends this many bytes of the body, then resets the connection.
  std::optional<size_t> ResetAfter;
  // Streams this file as the body instead of Body.
  std::filesystem::path File;

  static HttpResponse Text(std::string body, std::string contentType = "text/plain");
  static HttpResponse Failure(int status, std::string reason);
  static HttpResponse Redirect(int status, std::string reason, std::string location);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A handler answering with the request's header lines as a text body.
HttpResponse EchoHeaders(const HttpRequest& request);

enum class TlsMode {
  None,       // plain http
  Trusted,    // https with a certificate for 127.0.0.1 and localhost from CaFile()
  WrongHost,  // https with a certificate from CaFile() that names another host
};

class HttpFixture {
 public:
  explicit HttpFixture(TlsMode tls = TlsMode::None);
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;
  ~HttpFixture();  // stops the server

  // Binds a free loopback port and starts serving; throws std::runtime_error.
  void Start();
  // Ends every connection, stalled ones included, and joins all threads.
  void Stop();

  // Routes may be set before or after Start. An exact path wins over a
  // folder; anything unrouted gets 404 "Not Found".
  void Route(const std::string& path, HttpResponse response);
  void Route(const std::string& path, HttpHandler handler);
  // Serves the files below `folder` at `prefix` + their relative path.
  void ServeDirectory(const std::string& prefix, const std::filesystem::path& folder);
  // The pause between pieces (default 50 ms).
  void SetPieceGap(std::chrono::milliseconds gap);
  // TLS modes: speak TLS 1.2 at most and resume sessions only from tickets,
  // keeping no session cache (nginx's defaults). Call before Start.
  void LimitToTls12() { tls12Only_ = true; }
  // Keeps a connection open for further requests after a response with a
  // declared length or chunks (by default every response closes it).
  void KeepConnectionsOpen() { keepAlive_ = true; }

  uint16_t Port() const { return port_; }
  std::string BaseUrl() const;                   // "http://127.0.0.1:PORT" (https with TLS)
  std::string Url(std::string_view path) const;  // BaseUrl() + path
  // PEM file of the throwaway CA (TLS modes), removed when the fixture goes.
  const std::string& CaFile() const { return caFile_; }

  std::vector<HttpRequest> Requests() const;
  size_t RequestCount() const;
  size_t RequestCount(std::string_view path) const;
  // Waits until `path` has been requested at least `count` times; false when
  // that has not happened within `limit`.
  bool WaitForRequests(std::string_view path, size_t count, std::chrono::milliseconds limit) const;

 private:
  struct Tls;
  struct Worker {
    std::thread thread;
    std::shared_ptr<bool> done;
  };

  void AcceptLoop();
  void Serve(int fd, const std::shared_ptr<bool>& done);
  HttpResponse Respond(const HttpRequest& request);
  bool KeepsOpen(const HttpResponse& response) const;
  // True when the connection is to end with a reset.
  bool SendResponse(detail::HttpConnection& conn, const HttpResponse& response);
  void Forget(int fd);
  // Waits for `duration` or until the server stops; false when stopping.
  bool Pause(std::chrono::milliseconds duration);
  bool WaitForStop();
  void ReapWorkers();

  TlsMode tlsMode_;
  std::unique_ptr<Tls> tls_;
  std::string caFile_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  mutable std::condition_variable requested_;  // a request was recorded
  bool stopping_ = false;
  bool running_ = false;
  std::set<int> openFds_;
  std::vector<Worker> workers_;
  std::map<std::string, HttpHandler> routes_;
  std::vector<std::pair<std::string, std::filesystem::path>> folders_;
  std::vector<HttpRequest> requests_;
  std::chrono::milliseconds pieceGap_{50};
  bool tls12Only_ = false;
  bool keepAlive_ = false;
  size_t connections_ = 0;
};

}  // namespace orva::test
