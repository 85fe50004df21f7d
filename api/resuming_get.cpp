#include "api/resuming_get.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

#include "api/http_progress.h"
#include "core/ascii.h"
#include "core/error.h"
#include "core/utf8.h"

namespace orva::api::detail {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<int64_t> Number(std::string_view s) {
  s = Trim(s);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n < 0) return std::nullopt;
  return n;
}

// What If-Range may carry: a strong ETag, else a Last-Modified date.
struct TValidator {
  enum class Kind { None, ETag, LastModified };
  Kind What = Kind::None;
  std::string Value;

  bool Empty() const { return What == Kind::None; }
  // The same validator in another answer: a 206 must carry the one the
  // request named, else it is part of another file.
  std::optional<std::string> In(const CurlTransfer& transfer) const {
    return transfer.ResponseHeader(What == Kind::ETag ? "ETag" : "Last-Modified");
  }
};

TValidator ValidatorOf(const CurlTransfer& transfer) {
  if (const auto etag = transfer.ResponseHeader("ETag"); etag && !etag->empty()) {
    if (!etag->starts_with("W/")) return {TValidator::Kind::ETag, *etag};
  }
  const std::string date = transfer.ResponseHeader("Last-Modified").value_or("");
  if (date.empty()) return {};
  return {TValidator::Kind::LastModified, date};
}

}  // namespace

std::optional<TContentRange> MatchContentRange(std::string_view Value, int64_t Offset) {
  Value = Trim(Value);
  if (!ascii::EqualsIgnoreCase(Value.substr(0, 6), "bytes ")) return std::nullopt;
  Value.remove_prefix(6);
  const size_t dash = Value.find('-');
  const size_t slash = Value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
    return std::nullopt;
  const auto start = Number(Value.substr(0, dash));
  const auto end = Number(Value.substr(dash + 1, slash - dash - 1));
  const std::string_view totalText = Trim(Value.substr(slash + 1));
  const auto total = totalText == "*" ? std::optional<int64_t>(-1) : Number(totalText);
  if (!start || !end || !total || *start != Offset || *end < *start) return std::nullopt;
  // "bytes=N-" asks for everything from N: the answer must reach the end.
  if (*total >= 0 && *end != *total - 1) return std::nullopt;
  return TContentRange{*start, *end, *total};
}

bool ResumingGet(const std::string& Url, const TCustomHeader& CustomHeader, std::string& ErrorStr,
                 const TResumableSink& Sink, TIdHttpProgress* Progress, const TRetrying& Retrying) {
  int64_t onDisk = 0;      // bytes of the body the sink holds
  int64_t mostOnDisk = 0;  // the most any attempt left there
  TValidator validator;    // of the answer the bytes on disk came from
  bool startOver = false;  // the next attempt must not resume
  bool begun = false;      // an answer arrived: the end is announced

  auto attempt = [&]() -> TAttemptOutcome {
    if (startOver || (onDisk > 0 && validator.Empty())) {
      Sink.Restart();
      onDisk = 0;
      validator = {};
      startOver = false;
    }
    const int64_t offset = onDisk;
    CurlTransfer transfer(*Retrying.Client, Url, /*FollowRedirects=*/false);
    transfer.StopOn(Retrying.Stop);
    transfer.AddCustomHeaders(CustomHeader);
    if (offset > 0) {
      transfer.AddHeaderLine("Range: bytes=" + std::to_string(offset) + "-");
      transfer.AddHeaderLine("If-Range: " + validator.Value);
    }
    bool rangeMismatch = false;
    bool fileChanged = false;
    bool writeFailed = false;
    bool refused = false;    // the sink refused the announced length
    int64_t announced = -1;  // the length the whole body must reach; -1: none
    transfer.OnResponse([&](int64_t length) {
      begun = true;
      const long status = transfer.StatusCode();
      if (status / 100 != 2) return;  // refused by the transfer; nothing to prepare
      int64_t total = length < 0 ? 0 : length;
      // A 206 to a request without Range is refused by the transfer itself.
      if (status == 206) {
        if (const auto sent = validator.In(transfer); sent != validator.Value) {
          // The server ignored If-Range: the rest of another version of the
          // file must not be joined to this beginning.
          fileChanged = true;
          throw Error("The file at " + Url + " changed while it was downloaded (" +
                      (validator.What == TValidator::Kind::ETag ? "ETag " : "Last-Modified ") +
                      sent.value_or("none") + " where " + validator.Value +
                      " was asked for); its download starts again");
        }
        const auto value = transfer.ResponseHeader("Content-Range");
        const auto range = value ? MatchContentRange(*value, offset) : std::nullopt;
        if (!range || (length >= 0 && length != range->End - range->Start + 1)) {
          rangeMismatch = true;
          throw Error("The server answered the request for " + Url + " from byte " +
                      std::to_string(offset) +
                      " with the wrong range (Content-Range: " + value.value_or("none") + ")");
        }
        total = range->Total >= 0 ? range->Total : range->End + 1;
        announced = total;
      } else {
        // The whole body: the range was ignored or the file has changed.
        if (onDisk > 0) {
          Sink.Restart();
          onDisk = 0;
          if (Progress != nullptr && Progress->BytesToTransfer() != 0) Progress->HTTPWork(0);
        }
        validator = ValidatorOf(transfer);
        announced = length;
      }
      if (announced >= 0 && Sink.Expect) {
        try {
          Sink.Expect(static_cast<uint64_t>(announced));
        } catch (...) {
          refused = true;
          throw;
        }
      }
      if (Progress != nullptr) Progress->HTTPWorkBegin(total);
    });
    transfer.OnBody([&](std::string_view piece) {
      Sink.Write(piece);
      onDisk += static_cast<int64_t>(piece.size());
      if (Progress != nullptr) Progress->HTTPWork(onDisk);
    });
    std::string failure = transfer.Perform();
    // A ranged answer without a length of its own ends when the connection
    // does: what it announced in Content-Range is the size to reach.
    const bool shortBody = failure.empty() && announced >= 0 && onDisk != announced;
    if (shortBody)
      failure = "The download of " + Url + " ended after " + std::to_string(onDisk) + " of the " +
                std::to_string(announced) + " bytes announced";
    if (Sink.Flush) {
      // Every byte received is on disk before the next attempt counts on it.
      try {
        Sink.Flush();
      } catch (const std::exception& e) {
        if (failure.empty()) failure = e.what();
        writeFailed = true;
      }
    }
    if (Retrying.Response != nullptr && transfer.StatusCode() != 0) {
      *Retrying.Response = {transfer.StatusCode(), transfer.ResponseHeader("ETag").value_or(""),
                            transfer.ResponseHeader("Last-Modified").value_or("")};
    }
    TAttemptOutcome outcome = ClassifyAttempt(transfer, failure);
    outcome.Progressed = onDisk > mostOnDisk;
    mostOnDisk = std::max(mostOnDisk, onDisk);
    if (shortBody) outcome.Transient = true;
    if (fileChanged) {
      outcome.Transient = true;
      startOver = true;
    }
    if (rangeMismatch || writeFailed || refused) outcome.Transient = false;
    if (transfer.StatusCode() == 416 && offset > 0) {
      // The bytes on disk do not fit the file any more: start over.
      outcome.Transient = true;
      startOver = true;
    }
    return outcome;
  };

  int retried = 0;
  std::string failure;
  try {
    failure = RunWithRetries(Retrying.Policy, attempt, Retrying.Stop, Retrying.Notice, retried);
  } catch (const std::exception& e) {
    // The sink could not be started over.
    failure = e.what();
  }
  if (Retrying.Retried != nullptr) *Retrying.Retried = retried;
  if (begun && Progress != nullptr) EndProgress(*Progress, failure);
  if (failure.empty()) return true;
  ErrorStr = failure;
  return false;
}

std::string RetryingBytes(const std::string& Url, const TCustomHeader& CustomHeader,
                          const std::function<void(CurlTransfer&)>& Prepare,
                          const TRetrying& Retrying, uint64_t Limit) {
  std::string body;
  auto attempt = [&]() -> TAttemptOutcome {
    body.clear();
    bool tooLarge = false;
    // A body over the limit ends the operation: another attempt would get the same.
    const auto check = [&](uint64_t size) {
      if (Limit == 0 || size <= Limit) return;
      tooLarge = true;
      throw TBodyTooLarge(Limit);
    };
    CurlTransfer transfer(*Retrying.Client, Url, /*FollowRedirects=*/true);
    transfer.StopOn(Retrying.Stop);
    transfer.AddCustomHeaders(CustomHeader);
    if (Prepare) Prepare(transfer);
    transfer.OnResponse([&](int64_t length) {
      if (transfer.StatusCode() / 100 == 2) check(length < 0 ? 0 : uint64_t(length));
    });
    transfer.OnBody([&](std::string_view piece) {
      check(body.size() + piece.size());
      body.append(piece);
    });
    const std::string failure = transfer.Perform();
    if (tooLarge) throw TBodyTooLarge(Limit);
    return ClassifyAttempt(transfer, failure);
  };
  int retried = 0;
  const std::string failure =
      RunWithRetries(Retrying.Policy, attempt, Retrying.Stop, Retrying.Notice, retried);
  if (Retrying.Retried != nullptr) *Retrying.Retried = retried;
  if (!failure.empty()) throw Error(failure);
  return body;
}

std::string RetryingText(const std::string& Url, const TCustomHeader& CustomHeader,
                         const std::function<void(CurlTransfer&)>& Prepare,
                         const TRetrying& Retrying, uint64_t Limit) {
  return utf8::Decode(RetryingBytes(Url, CustomHeader, Prepare, Retrying, Limit));
}

}  // namespace orva::api::detail
