/*
 * Parses HTTP/1.1 requests off a fixture connection and builds the common response shapes.
 * ReadRequest reads until the blank line ending the headers, splits the request line and header
 * lines, then reads a body of Content-Length bytes; the response helpers build on one another,
 * Redirect on Failure and Failure on Text.
 */
#include <algorithm>
#include <cstdlib>

#include "core/ascii.h"
#include "tests/support/http/http_connection.h"
#include "tests/support/http/http_fixture.h"

namespace orva::test {

namespace {

// The cap is checked before each read, so a header block can grow up to one buffer past it before
// being refused.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // A trailing carriage return is stripped as well as spaces and tabs.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string PathOf(std::string_view target) {
  if (const size_t scheme = target.find("://"); scheme != std::string_view::npos) {
    const size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? "/" : target.substr(slash);
  }
  return std::string(target.substr(0, target.find('?')));
}

// Reads one request: the header block, then a Content-Length body.
}  // namespace

namespace detail {

std::optional<HttpRequest> ReadRequest(HttpConnection& conn) {
  std::string data;
  char buffer[4096];
  size_t end;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHeaderBytes) return std::nullopt;
    const size_t n = conn.ReadSome(buffer, sizeof buffer);
    if (n == 0) return std::nullopt;
    data.append(buffer, n);
  }
  HttpRequest request;
  const size_t lineEnd = data.find("\r\n");
  const std::string line = data.substr(0, lineEnd);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = line.find(' ', sp1 + 1);
  // A request line without two spaces is treated like a closed connection.
  if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
  request.Method = line.substr(0, sp1);
  request.Target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  request.Path = PathOf(request.Target);
  // Each header line keeps its CRLF; the block is empty when there are no headers.
  request.HeaderBlock = data.substr(lineEnd + 2, end - lineEnd);
  for (size_t pos = lineEnd + 2; pos < end;) {
    const size_t next = data.find("\r\n", pos);
    const std::string_view header(data.data() + pos, next - pos);
    // Lines without a colon are skipped; names keep their case and values are trimmed.
    if (const size_t colon = header.find(':'); colon != std::string_view::npos)
      request.Headers.emplace_back(header.substr(0, colon), Trim(header.substr(colon + 1)));
    pos = next + 2;
  }
  request.Body = data.substr(end + 4);
  // A missing or unparsable Content-Length counts as 0.
  const size_t length =
      std::strtoul(request.Header("Content-Length").value_or("0").c_str(), nullptr, 10);
  while (request.Body.size() < length) {
    // Reads never ask for more than the bytes still owed for the body.
    const size_t n = conn.ReadSome(buffer, std::min(sizeof buffer, length - request.Body.size()));
    if (n == 0) return std::nullopt;
    request.Body.append(buffer, n);
  }
  return request;
}

}  // namespace detail

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (ascii::EqualsIgnoreCase(n, name)) return v;
  return std::nullopt;
}

HttpResponse HttpResponse::Text(std::string body, std::string contentType) {
  HttpResponse r;
  r.Headers.emplace_back("Content-Type", std::move(contentType));
  r.Body = std::move(body);
  return r;
}

HttpResponse HttpResponse::Failure(int status, std::string reason) {
  // The body is the reason followed by a newline.
  HttpResponse r = Text(reason + "\n");
  r.Status = status;
  r.Reason = std::move(reason);
  return r;
}

HttpResponse HttpResponse::Redirect(int status, std::string reason, std::string location) {
  HttpResponse r = Failure(status, std::move(reason));
  r.Headers.emplace_back("Location", std::move(location));
  return r;
}

HttpResponse EchoHeaders(const HttpRequest& request) {
  return HttpResponse::Text(request.HeaderBlock);
}

}  // namespace orva::test
