// The retrying forms of the client's GET operations, used when the caller
// asked for retries (TRestRequest::Retrying). Each attempt is one request on
// its own transfer handle; between attempts the retry loop waits.
//
// A stream download resumes where the bytes on disk end: the retry asks for
// the rest with Range, guarded by If-Range with the first answer's strong
// ETag (else its Last-Modified), so a changed file cannot be spliced onto an
// old beginning. A 206 must carry the validator that was sent (a server that
// ignores If-Range answers with another one): otherwise the target starts
// over from byte 0 on the next attempt. A 206 whose Content-Range is not the
// rest that was asked for fails for good; a 200 (range ignored, or the file
// changed) starts the target over; without a validator a retry starts over
// too. The bytes on disk must reach the length the answer announced. Progress goes on
// from where it was and drops back to 0 only when the target starts over;
// the end of the transfer is announced once, after the last attempt.
// Internal to the client.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/curl_transfer.h"
#include "api/rest_request.h"
#include "api/retry_policy.h"

namespace orva::api {
class TIdHttpProgress;
}

namespace orva::api::detail {

// Where a stream download's body goes.
struct TResumableSink {
  std::function<void(std::string_view)> Write;
  std::function<void()> Restart;  // drops everything written so far
  std::function<void()> Flush;    // writes out what is held back; may be empty
  // Told the length the complete body will have, when an answer announces
  // it; may be empty. A throw ends the download for good with its message.
  std::function<void(uint64_t)> Expect;
};

struct TRetrying {
  THttpClient* Client = nullptr;  // never null
  TRetryPolicy Policy;
  TRetryEvent Notice;
  std::stop_token Stop;               // ends an attempt and the wait between attempts
  int* Retried = nullptr;             // receives the number of retries made
  TResponseInfo* Response = nullptr;  // receives the last answer's status and validators
};

// The Content-Range of an answer to "Range: bytes=Offset-" as (start, end,
// total), total -1 for "*". Nothing when it is malformed or is not the rest
// from Offset (start not Offset, end before start or past the total).
struct TContentRange {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t Total = -1;
};
std::optional<TContentRange> MatchContentRange(std::string_view Value, int64_t Offset);

// Stream GET with retries; false with the last failure in ErrorStr.
bool ResumingGet(const std::string& Url, const TCustomHeader& CustomHeader, std::string& ErrorStr,
                 const TResumableSink& Sink, TIdHttpProgress* Progress, const TRetrying& Retrying);

// One text GET attempt per try: `Prepare` adds the operation's headers to
// each attempt's transfer. Returns the body; throws orva::Error with the last
// failure, TBodyTooLarge at once for a body over `Limit` bytes (0: none).
std::string RetryingText(const std::string& Url, const TCustomHeader& CustomHeader,
                         const std::function<void(CurlTransfer&)>& Prepare,
                         const TRetrying& Retrying, uint64_t Limit);
// The same with the body exactly as received, not decoded.
std::string RetryingBytes(const std::string& Url, const TCustomHeader& CustomHeader,
                          const std::function<void(CurlTransfer&)>& Prepare,
                          const TRetrying& Retrying, uint64_t Limit);

}  // namespace orva::api::detail
