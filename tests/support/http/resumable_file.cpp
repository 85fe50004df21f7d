/*
 * Serves one in-memory file through an HttpHandler whose behavior per request comes from a plan of
 * faults, indexed by how many requests have been served so far. All state sits in a shared State
 * behind one mutex, so the handler stays usable after the ResumableFile object is gone and the
 * test can read the log while requests arrive. Each request appends exactly one ServedRequest,
 * whichever branch answers it.
 */
#include "tests/support/http/resumable_file.h"

#include <algorithm>
#include <charconv>

namespace orva::test {

namespace {

// Version 1 gives the quoted tag "v1".
std::string ETagOf(int version) { return "\"v" + std::to_string(version) + "\""; }

// The first byte of "bytes=N-"; nothing for any other form.
std::optional<size_t> RangeStart(const std::string& value) {
  const std::string prefix = "bytes=";
  // "bytes=100-" gives 100; "bytes=100-199", "bytes=-50" and "bytes=-" give nothing, the last
  // because from_chars finds no digits.
  if (value.rfind(prefix, 0) != 0 || value.back() != '-') return std::nullopt;
  size_t n = 0;
  const char* first = value.data() + prefix.size();
  const char* last = value.data() + value.size() - 1;
  const auto [end, ec] = std::from_chars(first, last, n);
  // Non-digits before the dash, as in "bytes=10x-", are refused too.
  if (ec != std::errc() || end != last) return std::nullopt;
  return n;
}

}  // namespace

ResumableFile::ResumableFile(std::string body) : state_(std::make_shared<State>()) {
  state_->body = std::move(body);
}

void ResumableFile::Plan(std::vector<RangeFault> faults) {
  std::lock_guard lock(state_->mutex);
  state_->plan = std::move(faults);
}

std::string ResumableFile::ETag() const {
  std::lock_guard lock(state_->mutex);
  return ETagOf(state_->version);
}

std::vector<ServedRequest> ResumableFile::Served() const {
  std::lock_guard lock(state_->mutex);
  return state_->served;
}

size_t ResumableFile::BodyBytesSent() const {
  std::lock_guard lock(state_->mutex);
  size_t total = 0;
  for (const ServedRequest& s : state_->served) total += s.BodyBytes;
  return total;
}

HttpHandler ResumableFile::Handler() {
  return [state = state_](const HttpRequest& request) {
    std::lock_guard lock(state->mutex);
    // The log's length is this request's index in the plan; requests past the plan get a default
    // fault that changes nothing.
    const size_t index = state->served.size();
    const RangeFault fault = index < state->plan.size() ? state->plan[index] : RangeFault{};
    ServedRequest served{request.Header("Range"), request.Header("If-Range")};
    // A changed body bumps the version, so the ETag differs for this and every later request.
    if (fault.ChangedBody) {
      state->body = *fault.ChangedBody;
      ++state->version;
    }

    HttpResponse response;
    // A status fault answers before any conditional or range handling and is logged with no body
    // bytes.
    if (fault.Status != 0) {
      response = HttpResponse::Failure(fault.Status,
                                       fault.Status == 503 ? "Service Unavailable" : "Failure");
      if (!fault.RetryAfter.empty()) response.Headers.emplace_back("Retry-After", fault.RetryAfter);
      served.Status = fault.Status;
      state->served.push_back(served);
      return response;
    }

    const std::string& body = state->body;
    const std::string etag = ETagOf(state->version);
    if (const auto match = request.Header("If-None-Match"); match && *match == etag) {
      response.Status = 304;
      response.Reason = "Not Modified";
      response.Headers.emplace_back("ETag", etag);
      served.Status = 304;
      state->served.push_back(served);
      return response;
    }
    // The range holds only while the file is the one If-Range names.
    std::optional<size_t> asked;
    if (served.Range) asked = RangeStart(*served.Range);
    // A range counts only when it parsed, is not ignored, and If-Range is absent, matches the
    // current ETag or is overridden.
    const bool ranged = asked.has_value() && !fault.IgnoreRange &&
                        (!served.IfRange || *served.IfRange == etag || fault.IgnoreIfRange);
    // WrongRange still answers 206, but from byte 0.
    const size_t start = !ranged ? 0 : fault.WrongRange ? 0 : asked.value_or(0);
    response.Headers.emplace_back("ETag", etag);
    response.Headers.emplace_back("Accept-Ranges", "bytes");
    response.Headers.emplace_back("Content-Type", "application/octet-stream");
    // For a 1000-byte body and "bytes=400-", this sends 600 bytes with Content-Range "bytes
    // 400-999/1000".
    if (ranged && start < body.size()) {
      response.Status = 206;
      response.Reason = "Partial Content";
      response.Body = body.substr(start);
      response.Headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                         std::to_string(body.size() - 1) + "/" +
                                                         std::to_string(body.size()));
    } else if (ranged) {
      // A start at or past the end gets 416 with the file size.
      response = HttpResponse::Failure(416, "Range Not Satisfiable");
      response.Headers.emplace_back("Content-Range", "bytes */" + std::to_string(body.size()));
    } else {
      response.Body = body;
    }
    response.ResetAfter = fault.ResetAfter;
    served.Status = response.Status;
    // Logged body bytes are what a reset lets through: a 600-byte body with ResetAfter 250 logs
    // 250.
    served.BodyBytes = std::min(response.Body.size(), fault.ResetAfter.value_or(SIZE_MAX));
    state->served.push_back(served);
    return response;
  };
}

}  // namespace orva::test
