/*
 * Carries out the client's requests: each text operation builds one CurlTransfer, collects the
 * body up to an optional byte limit and decodes it as UTF-8, and each stream operation sends the
 * body piece by piece to a file target or a string while reporting progress. Once Retrying has
 * been called, every GET goes to the retrying functions in detail instead, with a TRetrying built
 * by RetryingFor that points at this object's members. Posts always make a single attempt. A stop
 * token, a body limit and retry settings set earlier on the object apply to each call that
 * follows.
 */
#include "api/rest_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/curl_transfer.h"
#include "api/file_target.h"
#include "api/http_progress.h"
#include "api/resuming_get.h"
#include "core/error.h"
#include "core/utf8.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"

namespace orva::api {

namespace {

using detail::CurlTransfer;

// Json adds a JSON content type and drops libcurl's default Accept header; Plain leaves the
// headers as the caller gave them.
enum class BodyKind { Plain, Json };

// Also passed as the Prepare step of the retrying forms, so a retried JSON GET sends the same
// headers as a direct one.
void AddJsonHeaders(CurlTransfer& transfer) {
  transfer.AddHeaderLine("Content-Type: application/json");
  transfer.AddHeaderLine("Accept:");  // libcurl would add "Accept: */*"
}

// `limit` 0: none.
std::string RunBytes(CurlTransfer& transfer, uint64_t limit) {
  // The limit is checked twice: against the declared length when the answer arrives, and against
  // the running total as each piece comes in. With limit 1000, a declared length of 1500 fails
  // before any body is read, while an undeclared one (-1, counted as 0) passes and is caught once
  // the pieces add up past 1000.
  std::string body;
  bool tooLarge = false;
  const auto check = [&](uint64_t size) {
    if (limit == 0 || size <= limit) return;
    // The flag survives the throw out of the callback, so that after Perform returns the limit
    // error is raised as TBodyTooLarge whatever failure text Perform reported.
    tooLarge = true;
    throw TBodyTooLarge(limit);
  };
  transfer.OnResponse([&](int64_t length) { check(length < 0 ? 0 : uint64_t(length)); });
  transfer.OnBody([&](std::string_view piece) {
    check(body.size() + piece.size());
    body.append(piece);
  });
  const std::string failure = transfer.Perform();
  // Checked before the failure text so that callers get the specific type and not a plain Error.
  if (tooLarge) throw TBodyTooLarge(limit);
  if (!failure.empty()) throw Error(failure);
  return body;
}

std::string RunText(CurlTransfer& transfer, uint64_t limit) {
  return utf8::Decode(RunBytes(transfer, limit));
}

std::string DoGet(THttpClient& client, const std::string& Url, const TCustomHeader& CustomHeader,
                  BodyKind kind, const std::stop_token& stop, uint64_t limit, bool decode = true) {
  // Text operations follow redirects, while the stream forms below do not.
  CurlTransfer transfer(client, Url, /*FollowRedirects=*/true);
  transfer.StopOn(stop);
  transfer.AddCustomHeaders(CustomHeader);
  if (kind == BodyKind::Json) AddJsonHeaders(transfer);
  // Only GetJSONBytes passes decode false, keeping the bytes exactly as received.
  return decode ? RunText(transfer, limit) : RunBytes(transfer, limit);
}

std::string DoPost(THttpClient& client, const std::string& Url, const std::string& Data,
                   const TCustomHeader& CustomHeader, BodyKind kind, const std::stop_token& stop,
                   uint64_t limit) {
  CurlTransfer transfer(client, Url, /*FollowRedirects=*/true);
  transfer.StopOn(stop);
  transfer.SetPostData(Data);
  transfer.AddCustomHeaders(CustomHeader);
  if (kind == BodyKind::Json) {
    AddJsonHeaders(transfer);
  } else if (!transfer.HasHeader("Content-Type")) {
    // A plain post declares no content type of its own (libcurl would add a
    // form type).
    transfer.AddHeaderLine("Content-Type:");
  }
  // An empty Expect value keeps libcurl from sending "Expect: 100-continue" with the post body.
  transfer.AddHeaderLine("Expect:");
  return RunText(transfer, limit);
}

// The file FileName created anew (truncated when it exists) for the path
// forms of the stream operations; the transfer writes through this descriptor.
os::posix::UniqueFd CreateTargetFile(const std::string& name) {
  namespace sys = os::posix::sys;
  // Truncating only a file that has content: on ext4 a truncation makes the
  // close start writing the file out at once, which costs every download
  // into a fresh temporary file a synchronous trip to the disk.
  os::posix::UniqueFd fd(sys::OpenAt(AT_FDCWD, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  // st starts zeroed and is filled by Fstat, so an existing empty file is never truncated.
  struct stat st {};
  if (!fd || sys::Fstat(fd.get(), &st) != 0 ||
      (st.st_size != 0 && sys::Ftruncate(fd.get(), 0) != 0))
    throw Error("Cannot create file \"" + name + "\". " + os::posix::Reason(errno));
  return fd;
}

// The four hooks capture the target by reference, so the sink is valid only while `file` lives.
detail::TResumableSink SinkOf(TFileTarget& file) {
  return {[&file](std::string_view piece) { file.Write(piece); }, [&file] { file.Restart(); },
          [&file] { file.Flush(); }, [&file](uint64_t total) { file.Expect(total); }};
}

// The stream operations' common body. Every failure of the request becomes
// false with its message; setting up the request itself may throw.
bool StreamGet(THttpClient& client, const std::string& Url, const TCustomHeader& CustomHeader,
               std::string& ErrorStr, const std::function<void(std::string_view)>& sink,
               TFileTarget* file, TIdHttpProgress* progress, const std::stop_token& stop) {
  // No redirects: whatever answer the URL itself gives is the one whose body is streamed.
  CurlTransfer transfer(client, Url, /*FollowRedirects=*/false);
  transfer.StopOn(stop);
  transfer.AddCustomHeaders(CustomHeader);

  // Set only once HTTPWorkBegin has run, so EndProgress is never called for a transfer that
  // produced no answer.
  bool begun = false;
  int64_t received = 0;
  if (progress != nullptr || file != nullptr) {
    transfer.OnResponse([&](int64_t length) {
      // Only a success answer's length is the file's.
      if (file != nullptr && length >= 0 && transfer.StatusCode() / 100 == 2)
        file->Expect(static_cast<uint64_t>(length));
      if (progress == nullptr) return;
      begun = true;
      progress->HTTPWorkBegin(length < 0 ? 0 : length);
    });
  }
  transfer.OnBody([&](std::string_view piece) {
    sink(piece);
    // A running total: after pieces of 300 and 200 bytes, HTTPWork is given 500.
    received += static_cast<int64_t>(piece.size());
    if (progress != nullptr) progress->HTTPWork(received);
  });

  std::string failure = transfer.Perform();
  // Flush runs even after a failed transfer; its own error is reported only when the transfer
  // itself succeeded, so the first cause is kept.
  if (file != nullptr) {
    try {
      file->Flush();
    } catch (const std::exception& e) {
      if (failure.empty()) failure = e.what();
    }
  }
  if (begun) EndProgress(*progress, failure);
  if (failure.empty()) return true;
  ErrorStr = failure;
  return false;
}

}  // namespace

// Passing `this` makes the object its own holder, so its life ends with the last shared reference
// to it.
TRestRequest::TRestRequest(std::shared_ptr<THttpClient> Client)
    : TARC(this), FClient(std::move(Client)) {
  if (!FClient) throw Error("A request needs an HTTP client");
}

// Clears the counters before each retrying call, so LastRetries and LastResponse describe only
// that call. The TRetrying points at members and must not outlive this object.
detail::TRetrying TRestRequest::RetryingFor(int& retried) {
  retried = 0;
  FLastResponse = {};
  return {FClient.get(), FRetryPolicy, FRetryEvent, FStop, &retried, &FLastResponse};
}

std::string TRestRequest::Get(const std::string& Url, const TCustomHeader& CustomHeader) {
  if (FRetrying)
    return detail::RetryingText(Url, CustomHeader, nullptr, RetryingFor(FLastRetries), FBodyLimit);
  return DoGet(*FClient, Url, CustomHeader, BodyKind::Plain, FStop, FBodyLimit);
}

std::string TRestRequest::GetJSON(const std::string& Url, const TCustomHeader& CustomHeader) {
  if (FRetrying)
    return detail::RetryingText(Url, CustomHeader, AddJsonHeaders, RetryingFor(FLastRetries),
                                FBodyLimit);
  return DoGet(*FClient, Url, CustomHeader, BodyKind::Json, FStop, FBodyLimit);
}

std::string TRestRequest::GetJSONBytes(const std::string& Url, const TCustomHeader& CustomHeader) {
  if (FRetrying)
    return detail::RetryingBytes(Url, CustomHeader, AddJsonHeaders, RetryingFor(FLastRetries),
                                 FBodyLimit);
  return DoGet(*FClient, Url, CustomHeader, BodyKind::Json, FStop, FBodyLimit,
               /*decode=*/false);
}

// Never routed through the retrying path, even after Retrying.
std::string TRestRequest::Post(const std::string& Url, const std::string& Data,
                               const TCustomHeader& CustomHeader) {
  return DoPost(*FClient, Url, Data, CustomHeader, BodyKind::Plain, FStop, FBodyLimit);
}

std::string TRestRequest::PostJSON(const std::string& Url, const std::string& Data,
                                   const TCustomHeader& CustomHeader) {
  return DoPost(*FClient, Url, Data, CustomHeader, BodyKind::Json, FStop, FBodyLimit);
}

bool TRestRequest::GetFileStream(const std::string& Url, const std::string& FileName,
                                 const TCustomHeader& CustomHeader, std::string& ErrorStr) {
  // Declared before `file`, so the descriptor is closed only after the target that writes through
  // it is destroyed.
  const os::posix::UniqueFd fd = CreateTargetFile(FileName);
  TFileTarget file(fd.get(), FileName);
  return StreamToTarget(Url, file, CustomHeader, ErrorStr, nullptr);
}

bool TRestRequest::GetFileStreamProgress(const std::string& Url, const std::string& FileName,
                                         const TCustomHeader& CustomHeader, std::string& ErrorStr,
                                         const TProgressEvent& Progress) {
  const os::posix::UniqueFd fd = CreateTargetFile(FileName);
  TFileTarget file(fd.get(), FileName);
  return GetFileStreamProgress(Url, file, CustomHeader, ErrorStr, Progress);
}

bool TRestRequest::GetFileStreamProgress(const std::string& Url, TFileTarget& Target,
                                         const TCustomHeader& CustomHeader, std::string& ErrorStr,
                                         const TProgressEvent& Progress,
                                         const TLengthEvent& Length) {
  // Lives only for this call; StreamGet or ResumingGet reports its progress through it.
  TIdHttpProgress progress;
  progress.SetProgEvent(Progress);
  progress.SetLengthEvent(Length);
  return StreamToTarget(Url, Target, CustomHeader, ErrorStr, &progress);
}

bool TRestRequest::StreamToTarget(const std::string& Url, TFileTarget& Target,
                                  const TCustomHeader& CustomHeader, std::string& ErrorStr,
                                  TIdHttpProgress* Progress) {
  // The file target becomes a resumable sink, so a retry can append to it, restart it, flush it or
  // tell it the length to expect.
  if (FRetrying)
    return detail::ResumingGet(Url, CustomHeader, ErrorStr, SinkOf(Target), Progress,
                               RetryingFor(FLastRetries));
  return StreamGet(
      *FClient, Url, CustomHeader, ErrorStr,
      [&Target](std::string_view piece) { Target.Write(piece); }, &Target, Progress, FStop);
}

bool TRestRequest::GetMemStream(const std::string& Url, std::string& Stream,
                                const TCustomHeader& CustomHeader, std::string& ErrorStr) {
  if (FRetrying) {
    // Restart cuts back to what the caller already had: with 10 bytes present, a failed attempt
    // that appended 500 leaves 10 again. There is nothing to flush or announce, so those hooks are
    // null.
    const size_t start = Stream.size();
    const detail::TResumableSink sink{[&Stream](std::string_view piece) { Stream.append(piece); },
                                      [&Stream, start] { Stream.resize(start); }, nullptr, nullptr};
    return detail::ResumingGet(Url, CustomHeader, ErrorStr, sink, nullptr,
                               RetryingFor(FLastRetries));
  }
  return StreamGet(
      *FClient, Url, CustomHeader, ErrorStr,
      [&Stream](std::string_view piece) { Stream.append(piece); }, nullptr, nullptr, FStop);
}

// Keeps the limit so callers can read it back without parsing the message.
TBodyTooLarge::TBodyTooLarge(uint64_t limit)
    : Error("The response is larger than the limit of " + std::to_string(limit) + " bytes"),
      limit_(limit) {}

// The object holds itself, so the returned pointer alone keeps it and its client alive.
std::shared_ptr<IARC<TRestRequest>> RestRequest(std::shared_ptr<THttpClient> Client) {
  return std::make_shared<TRestRequest>(std::move(Client));
}

}  // namespace orva::api
