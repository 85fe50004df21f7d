// One HTTP request on its own libcurl handle, set up the way every operation
// of the client needs it: only http and https (first request and redirects),
// peer and host verification, the time-outs of its client, proxies from the
// environment, no signals. The status line and the body are captured through
// callbacks; the body reaches the sink only for a success status, so an error
// body never lands in a caller's file or buffer.
//
// A success answer is held to what was asked: a 206 only for a request that
// sent Range, a Content-Encoding only when the request sent Accept-Encoding
// (libcurl decodes nothing by itself, so the coded bytes would pass for the
// file), and a body exactly as long as its Content-Length. Internal to the
// client.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/rest_request.h"
#include "api/transfer_context.h"

namespace orva::api::detail {

class CurlTransfer {
 public:
  // Called once the final response's headers are in, with the declared body
  // length (-1 when the response declares none).
  using ResponseHook = std::function<void(int64_t)>;
  // Called per body piece of a success response. May throw: the transfer then
  // ends and the exception's message is the failure.
  using BodyHook = std::function<void(std::string_view)>;

  // Throws orva::Error when the handle cannot be set up. A transfer that
  // follows redirects keeps cookies for them; one that does not reuses the
  // idle connections of earlier such transfers.
  // The transfer takes `Client`'s settings and shared caches.
  CurlTransfer(THttpClient& Client, const std::string& Url, bool FollowRedirects);
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;
  ~CurlTransfer();

  // Pairs of (name, value), in order. A trailing name without a value is
  // ignored. An empty value is sent as an empty header.
  void AddCustomHeaders(const TCustomHeader& CustomHeader);
  // A raw header line; "Name:" with nothing after the colon removes a header
  // libcurl would add by itself.
  void AddHeaderLine(const std::string& Line);
  bool HasHeader(std::string_view Name) const;
  void SetPostData(std::string Data);
  void OnResponse(ResponseHook Hook) { onResponse_ = std::move(Hook); }
  void OnBody(BodyHook Hook) { onBody_ = std::move(Hook); }
  // Looked at about once a second while the transfer runs, also when
  // nothing arrives (libcurl's progress callback); a stop requested ends the
  // transfer with kOperationAborted as the failure. A token that can never
  // be stopped is never looked at.
  void StopOn(std::stop_token Stop);

  // Sends the request. Returns the failure message, empty on success: the
  // status line as received for a non-success status, the message of a hook
  // that threw, why an answer was refused, or libcurl's message. A body
  // shorter or longer than its Content-Length ends with CURLE_PARTIAL_FILE.
  std::string Perform();

  // What the last Perform ended with, for callers that decide whether to try
  // again: libcurl's code, the final response's status (0 when none arrived),
  // whether a hook (or the refusal of an answer that was not what the request
  // asked for) or the abort check ended it, and a header of the final
  // response (the last of that name; nothing when absent).
  CURLcode Code() const { return code_; }
  long StatusCode() const { return ResponseCode(); }
  bool EndedByHook() const { return hookFailed_; }
  bool EndedByAbortCheck() const { return abortedByCheck_; }
  std::optional<std::string> ResponseHeader(std::string_view Name) const;

 private:
  struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };
  struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };

  static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
  static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
  static CURLcode SslContextCallback(CURL* handle, void* sslContext, void* self);
  static int XferInfoCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  long ResponseCode() const;
  void RecordHookFailure();
  // Why a success answer is not what this request asked for; empty when it is.
  std::string RefusalOf(long code) const;
  template <class V>
  void Set(CURLoption option, V value);

  // Declared first so that it outlives the handle that uses its share.
  std::shared_ptr<TransferContext> context_;
  std::unique_ptr<CURL, CurlDeleter> handle_;
  std::unique_ptr<curl_slist, SlistDeleter> headers_;
  std::vector<std::string> headerNames_;
  bool follow_;
  std::string trustFailure_;  // why the trusted certificates could not be loaded
  std::string postData_;
  ResponseHook onResponse_;
  BodyHook onBody_;
  std::stop_token stop_;
  bool abortedByCheck_ = false;
  std::string statusLine_;
  std::vector<std::pair<std::string, std::string>> responseHeaders_;  // of the last response
  CURLcode code_ = CURLE_OK;
  bool inHeaders_ = false;  // a status line came, its header block has not ended
  int64_t received_ = 0;    // body bytes of the last response
  bool abortedForStatus_ = false;
  bool hookFailed_ = false;
  std::string hookMessage_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace orva::api::detail
