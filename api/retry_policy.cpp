/*
 * Decides whether a failed attempt is worth another try and how long to wait, then drives the
 * retry loop. ClassifyAttempt turns a transfer's ending into a TAttemptOutcome. It uses
 * IsTransientStatus for HTTP statuses of 300 and up, the libcurl code otherwise, and
 * ParseRetryAfter for the server's own wait. RunWithRetries calls the attempt, gets the back-off
 * from RetryDelay, tells the Notice, and sleeps on the stop token between attempts.
 */
#include "api/retry_policy.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <random>

#include "api/curl_transfer.h"
#include "api/rest_request.h"

namespace orva::api {

using std::chrono::milliseconds;

bool IsTransientStatus(long Status) {
  switch (Status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

namespace {

bool IsTransientCode(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:     // refused, unreachable
    case CURLE_OPERATION_TIMEDOUT:  // connect time-out and the low-speed limit
    case CURLE_RECV_ERROR:          // reset while reading
    case CURLE_SEND_ERROR:          // reset while writing
    case CURLE_PARTIAL_FILE:        // a body shorter than announced
    case CURLE_GOT_NOTHING:         // closed before any answer
      return true;
    default:
      return false;
  }
}

}  // namespace

TAttemptOutcome ClassifyAttempt(const detail::CurlTransfer& Transfer, const std::string& Failure) {
  TAttemptOutcome outcome;
  outcome.Failure = Failure;
  // An empty failure is a success. An ending by the hook or the abort check stays non-transient
  // whatever the status or code.
  if (Failure.empty() || Transfer.EndedByHook() || Transfer.EndedByAbortCheck()) return outcome;
  const long status = Transfer.StatusCode();
  // A status of 300 or more decides on its own, and only a transient one reads Retry-After; below
  // that, the libcurl code decides.
  if (status >= 300) {
    outcome.Transient = IsTransientStatus(status);
    if (outcome.Transient) {
      if (const auto value = Transfer.ResponseHeader("Retry-After"))
        outcome.RetryAfter = ParseRetryAfter(*value, std::time(nullptr));
    }
    return outcome;
  }
  outcome.Transient = IsTransientCode(Transfer.Code());
  return outcome;
}

std::optional<milliseconds> ParseRetryAfter(std::string_view Value, std::time_t Now) {
  while (!Value.empty() && std::isspace(static_cast<unsigned char>(Value.front())))
    Value.remove_prefix(1);
  while (!Value.empty() && std::isspace(static_cast<unsigned char>(Value.back())))
    Value.remove_suffix(1);
  if (Value.empty()) return std::nullopt;
  // Delta-seconds: "120" gives 120000 ms. More than six digits (over 999999 s) is taken as one
  // day, which also keeps stoll and the times-1000 within range.
  if (std::all_of(Value.begin(), Value.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    // Anything past a day is as good as "much later": the cap applies anyway.
    if (Value.size() > 6) return milliseconds(86'400'000);
    return milliseconds(std::stoll(std::string(Value)) * 1000);
  }
  std::tm tm{};
  const std::string text(Value);
  // Only this fixed HTTP-date form is read, and any text left after it rejects the value.
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // timegm reads the fields as UTC, matching the GMT in the format.
  const std::time_t when = timegm(&tm);
  if (when <= Now) return milliseconds(0);
  return milliseconds(static_cast<long long>(when - Now) * 1000);
}

milliseconds RetryDelay(const TRetryPolicy& Policy, int Retry,
                        std::optional<milliseconds> RetryAfter, double Jitter) {
  const milliseconds cap = std::max(Policy.DelayMax, milliseconds(0));
  // A server's wait skips back-off and jitter. A negative one becomes 0 and a long one becomes the
  // cap.
  if (RetryAfter) return std::min(std::max(*RetryAfter, milliseconds(0)), cap);
  milliseconds delay = std::max(Policy.DelayBase, milliseconds(0));
  // Doubles Retry-1 times and stops once the cap is reached. With base 1000, cap 30000 and Retry 6
  // it goes 1000, 2000, 4000, 8000, 16000, 32000 and is then cut to 30000. A Retry of 1 or less
  // keeps the base.
  for (int i = 1; i < Retry && delay < cap; ++i) delay *= 2;
  delay = std::min(delay, cap);
  // "Equal jitter": at least half the step, so waits still grow.
  const double jitter = std::clamp(Jitter, 0.0, 1.0);
  // Takes off up to half the step: a 4000 ms step with jitter 0.5 waits 4000 - 1000 = 3000 ms.
  return delay - milliseconds(static_cast<long long>(delay.count() / 2.0 * jitter));
}

namespace {

// Retries are rare: a fresh seed from the system for each costs nothing.
double RandomJitter() {
  std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// False when a stop ended the wait: the stop wakes it, nothing polls.
bool WaitUnlessStopped(milliseconds delay, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  // The predicate is always false, so only a stop or the full delay ends the wait; a zero delay
  // returns at once.
  never.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

std::string RunWithRetries(const TRetryPolicy& Policy,
                           const std::function<TAttemptOutcome()>& Attempt, std::stop_token Stop,
                           const TRetryEvent& Notice, int& Retried) {
  Retried = 0;
  int inARow = 0;  // failures since the last progress
  for (;;) {
    TAttemptOutcome outcome = Attempt();
    if (outcome.Progressed) inARow = 0;
    // The limit is checked before this failure is counted. With Retries 0 the first failure is
    // returned; with Retries 3, the fourth failure in a row without progress is.
    if (outcome.Failure.empty() || !outcome.Transient || inARow >= Policy.Retries)
      return outcome.Failure;
    ++Retried;
    ++inARow;
    // After progress the retry comes at once. Otherwise inARow is the retry number, so each new
    // run of failures restarts the back-off from DelayBase.
    const milliseconds delay = outcome.Progressed
                                   ? milliseconds(0)
                                   : RetryDelay(Policy, inARow, outcome.RetryAfter, RandomJitter());
    if (Notice) {
      try {
        // The most retries: those made before this run of failures plus the policy's count. With
        // Retries 3, the first failure gives 1 - 1 + 3 = 3.
        Notice({Retried, Retried - inARow + Policy.Retries, outcome.Failure, delay});
      } catch (const std::exception& e) {
        return e.what();
      }
    }
    if (!WaitUnlessStopped(delay, Stop)) return kOperationAborted;
  }
}

}  // namespace orva::api
