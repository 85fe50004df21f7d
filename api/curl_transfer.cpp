#include "api/curl_transfer.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <exception>

#include "core/ascii.h"
#include "core/error.h"

namespace orva::api::detail {

namespace {

constexpr const char* kProtocols = "http,https";

// Connections are opened close-on-exec, so a program started while a transfer
// is under way does not inherit its socket (libcurl opens them without).
curl_socket_t OpenSocketCloseOnExec(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// A Content-Length value; nothing when absent or not a plain number (libcurl
// refuses those answers itself).
std::optional<int64_t> DeclaredLength(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc() || end != value->data() + value->size() || n < 0) return std::nullopt;
  return n;
}

// The longest string libcurl takes as an option's value (its own limit,
// which it does not publish).
constexpr size_t kLongestAddress = 8000000;

}  // namespace

template <class V>
void CurlTransfer::Set(CURLoption option, V value) {
  const CURLcode rc = curl_easy_setopt(handle_.get(), option, value);
  if (rc != CURLE_OK)
    throw Error(std::string("Cannot set up the HTTP request: ") + curl_easy_strerror(rc));
}

CurlTransfer::CurlTransfer(THttpClient& Client, const std::string& Url, bool FollowRedirects)
    : context_(Client.Context()),
      handle_(FollowRedirects ? curl_easy_init() : context_->TakeHandle()),
      follow_(FollowRedirects) {
  if (!handle_) throw Error("Cannot set up the HTTP request");
  const TClientSettings& settings = Client.Settings();

  Set(CURLOPT_ERRORBUFFER, errorBuffer_);
  Set(CURLOPT_NOSIGNAL, 1L);
  // libcurl refuses a longer address with no more than "bad argument".
  if (Url.size() > kLongestAddress)
    throw Error("Cannot set up the HTTP request: the address is " + std::to_string(Url.size()) +
                " bytes long, longer than the " + std::to_string(kLongestAddress) +
                " bytes an address may have");
  Set(CURLOPT_URL, Url.c_str());
  // An address without a scheme goes out as plain http.
  Set(CURLOPT_DEFAULT_PROTOCOL, "http");
  // A catalogue must not be able to make the installer read local files or
  // speak other protocols, neither directly nor through a redirect.
  Set(CURLOPT_PROTOCOLS_STR, kProtocols);
  Set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  // HTTP/1.1 keeps the reason phrase in the status line that failures report.
  Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Set(CURLOPT_SSL_VERIFYPEER, 1L);
  Set(CURLOPT_SSL_VERIFYHOST, 2L);
  // DNS answers and TLS sessions come from the shared caches; the trusted
  // certificates (the system's roots plus the CA file setting) are read once
  // for all connections and handed to each one, so libcurl reads none itself.
  Set(CURLOPT_SHARE, context_->Share());
  Set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  Set(CURLOPT_SSL_CTX_FUNCTION, &CurlTransfer::SslContextCallback);
  Set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
  Set(CURLOPT_CONNECTTIMEOUT, settings.ConnectTimeoutSeconds);
  Set(CURLOPT_LOW_SPEED_LIMIT, settings.LowSpeedLimitBytes);
  Set(CURLOPT_LOW_SPEED_TIME, settings.LowSpeedTimeSeconds);
  if (!settings.UserAgent.empty()) Set(CURLOPT_USERAGENT, settings.UserAgent.c_str());
  if (follow_) {
    Set(CURLOPT_FOLLOWLOCATION, 1L);
    Set(CURLOPT_MAXREDIRS, settings.MaxRedirects);
    Set(CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory, for this handle only
  }
  Set(CURLOPT_OPENSOCKETFUNCTION, &OpenSocketCloseOnExec);
  Set(CURLOPT_HEADERFUNCTION, &CurlTransfer::HeaderCallback);
  Set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  Set(CURLOPT_WRITEFUNCTION, &CurlTransfer::WriteCallback);
  Set(CURLOPT_WRITEDATA, static_cast<void*>(this));
}

CurlTransfer::~CurlTransfer() {
  // Its connection may serve the next download; a handle that had cookies on
  // is never handed on.
  if (!follow_) context_->KeepHandle(handle_.release());
}

void CurlTransfer::AddHeaderLine(const std::string& Line) {
  curl_slist* grown = curl_slist_append(headers_.get(), Line.c_str());
  if (grown == nullptr) throw Error("Cannot set up the HTTP request: out of memory");
  (void)headers_.release();
  headers_.reset(grown);
  headerNames_.emplace_back(Line.substr(0, Line.find_first_of(":;")));
}

void CurlTransfer::AddCustomHeaders(const TCustomHeader& CustomHeader) {
  for (size_t k = 0; k + 1 < CustomHeader.size(); k += 2) {
    const std::string& name = CustomHeader[k];
    const std::string& value = CustomHeader[k + 1];
    // libcurl reads "Name:" as "remove this header"; "Name;" sends it empty.
    AddHeaderLine(value.empty() ? name + ";" : name + ": " + value);
  }
}

bool CurlTransfer::HasHeader(std::string_view Name) const {
  return std::any_of(headerNames_.begin(), headerNames_.end(),
                     [&](const std::string& n) { return ascii::EqualsIgnoreCase(n, Name); });
}

void CurlTransfer::SetPostData(std::string Data) {
  postData_ = std::move(Data);
  Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData_.size()));
  Set(CURLOPT_POSTFIELDS, postData_.c_str());
}

long CurlTransfer::ResponseCode() const {
  long code = 0;
  curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

void CurlTransfer::RecordHookFailure() {
  hookFailed_ = true;
  try {
    throw;
  } catch (const std::exception& e) {
    hookMessage_ = e.what();
  } catch (...) {
    hookMessage_ = "Unknown error";
  }
}

size_t CurlTransfer::HeaderCallback(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<CurlTransfer*>(self);
  const size_t n = size * count;
  const std::string_view line = TrimLineEnd({data, n});
  if (line.substr(0, 5) == "HTTP/") {
    t.statusLine_ = line;
    t.responseHeaders_.clear();
    t.inHeaders_ = true;
    t.received_ = 0;
  } else if (line.empty()) {
    t.inHeaders_ = false;
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t.responseHeaders_.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  if (line.empty()) {
    // The blank line ends a header block: interim (1xx) answers and redirects
    // this handle follows have a body of their own that never reaches us.
    const long code = t.ResponseCode();
    if (code < 200 || (t.follow_ && code / 100 == 3)) return n;
    if (code / 100 == 2) {
      if (std::string refusal = t.RefusalOf(code); !refusal.empty()) {
        t.hookFailed_ = true;
        t.hookMessage_ = std::move(refusal);
        return 0;
      }
    }
    if (!t.onResponse_) return n;
    curl_off_t length = -1;
    curl_easy_getinfo(t.handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    try {
      t.onResponse_(length);
    } catch (...) {
      t.RecordHookFailure();
      return 0;
    }
  }
  return n;
}

size_t CurlTransfer::WriteCallback(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<CurlTransfer*>(self);
  const size_t n = size * count;
  const long code = t.ResponseCode();
  if (code < 200 || code >= 300) {
    // The error body is not wanted: end the transfer, the status line is the
    // failure.
    t.abortedForStatus_ = true;
    return 0;
  }
  t.received_ += static_cast<int64_t>(n);
  if (t.onBody_ && n > 0) {
    try {
      t.onBody_({data, n});
    } catch (...) {
      t.RecordHookFailure();
      return 0;
    }
  }
  return n;
}

void CurlTransfer::StopOn(std::stop_token Stop) {
  if (!Stop.stop_possible()) return;
  stop_ = std::move(Stop);
  Set(CURLOPT_XFERINFOFUNCTION, &CurlTransfer::XferInfoCallback);
  Set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  Set(CURLOPT_NOPROGRESS, 0L);
}

int CurlTransfer::XferInfoCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<CurlTransfer*>(self);
  t.abortedByCheck_ = t.stop_.stop_requested();
  return t.abortedByCheck_ ? 1 : 0;
}

std::string CurlTransfer::RefusalOf(long code) const {
  if (code == 206 && !HasHeader("Range"))
    return "The server answered a request for the whole file with part of it (206 Partial "
           "Content, Content-Range: " +
           ResponseHeader("Content-Range").value_or("none") + ")";
  const std::string coding = ascii::ToLower(ResponseHeader("Content-Encoding").value_or(""));
  if (!coding.empty() && coding != "identity" && !HasHeader("Accept-Encoding"))
    return "The server sent the body with Content-Encoding \"" + coding +
           "\", which the request did not ask for: those bytes are not the file itself";
  return {};
}

std::optional<std::string> CurlTransfer::ResponseHeader(std::string_view Name) const {
  for (auto it = responseHeaders_.rbegin(); it != responseHeaders_.rend(); ++it)
    if (ascii::EqualsIgnoreCase(it->first, Name)) return it->second;
  return std::nullopt;
}

CURLcode CurlTransfer::SslContextCallback(CURL*, void* sslContext, void* self) {
  auto& t = *static_cast<CurlTransfer*>(self);
  X509_STORE* store = t.context_->TrustStore(t.trustFailure_);
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  auto* context = static_cast<SSL_CTX*>(sslContext);
  // The connection's own store is empty; the shared one takes its place.
  SSL_CTX_set1_cert_store(context, store);
  // libcurl turns TLS 1.2 session tickets off, which leaves resumption to
  // servers that keep a session cache (nginx does not by default). With
  // tickets the next connection to a mirror skips the full handshake.
  SSL_CTX_clear_options(context, SSL_OP_NO_TICKET);
  return CURLE_OK;
}

std::string CurlTransfer::Perform() {
  if (headers_) Set(CURLOPT_HTTPHEADER, headers_.get());
  const CURLcode rc = curl_easy_perform(handle_.get());
  code_ = rc;
  if (hookFailed_) return hookMessage_;
  if (abortedByCheck_) return kOperationAborted;
  const long code = ResponseCode();
  if ((rc == CURLE_OK || abortedForStatus_) && (code < 200 || code >= 300)) {
    if (!statusLine_.empty()) return statusLine_;
    return "HTTP error " + std::to_string(code);
  }
  if (rc == CURLE_OK) {
    // libcurl does not hold a body to its Content-Length when the body comes
    // in chunks: a body that ends early would pass for the whole file.
    if (const auto declared = DeclaredLength(ResponseHeader("Content-Length"));
        declared && *declared != received_) {
      code_ = CURLE_PARTIAL_FILE;
      return "The server announced " + std::to_string(*declared) +
             " bytes (Content-Length) but sent " + std::to_string(received_);
    }
    return {};
  }
  if (!trustFailure_.empty()) return trustFailure_;
  // libcurl reports headers over its limit as running out of memory.
  if (rc == CURLE_OUT_OF_MEMORY && inHeaders_)
    return "The server's response headers are larger than the " +
           std::to_string(CURL_MAX_HTTP_HEADER / 1024) + " KiB the HTTP client accepts";
  std::string message = errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(rc);
  // libcurl reports a refused scheme as 'Protocol "ftp" not supported...',
  // the first request and a redirect alike. The same code also covers other
  // faults (a server answering without a status line, "Received HTTP/0.9 when
  // not allowed"): those keep libcurl's own words.
  constexpr std::string_view kRefused = "Protocol \"";
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && message.rfind(kRefused, 0) == 0) {
    const size_t close = message.find('"', kRefused.size());
    if (close != std::string::npos)
      return "Address scheme " + message.substr(kRefused.size() - 1, close - kRefused.size() + 2) +
             " refused: only http and https addresses can be fetched";
  }
  return message;
}

}  // namespace orva::api::detail
