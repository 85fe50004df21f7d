// When a failed transfer is worth another attempt, and how long to wait
// before it. Networks fail in passing (a reset connection, a proxy that cuts
// long transfers, a server shedding load); those failures are retried after
// a capped, jittered exponential back-off, or after the server's Retry-After
// when it names one, never longer than the cap. Everything else (a missing
// file, a refused certificate, a caller that gave up) fails at once.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace orva::api {

namespace detail {
class CurlTransfer;
}

struct TRetryPolicy {
  int Retries = 0;  // attempts after the first; 0: one attempt only
  std::chrono::milliseconds DelayBase{1000};
  std::chrono::milliseconds DelayMax{30000};
};

// One attempt's ending as the retry loop sees it.
struct TAttemptOutcome {
  std::string Failure;  // empty on success
  bool Transient = false;
  std::optional<std::chrono::milliseconds> RetryAfter;  // what the server asked for
  // The attempt brought bytes no earlier attempt had: the link works, it was
  // cut. The next try comes at once and the count of retries starts over.
  bool Progressed = false;
};

// HTTP statuses that say "try again later": 408, 429, 500, 502, 503, 504.
bool IsTransientStatus(long Status);

// Classifies the ending of `Transfer`'s last Perform, whose failure message
// was `Failure`. Failures of the connection (refused, reset, timed out,
// stalled below the low-speed limit, a body shorter than announced, nothing
// received) and the statuses above are transient; other statuses, TLS
// failures, a hook that threw and the abort check are not.
TAttemptOutcome ClassifyAttempt(const detail::CurlTransfer& Transfer, const std::string& Failure);

// A Retry-After value: delta-seconds or an HTTP date (relative to `Now`).
// Nothing for anything else; a date in the past is zero.
std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view Value, std::time_t Now);

// The wait before retry number `Retry` (1 for the first): DelayBase x
// 2^(Retry-1) capped at DelayMax, of which a random part (`Jitter` in [0, 1)
// picks it) is taken off so that many clients do not come back in step. A
// server's RetryAfter replaces it, capped at DelayMax too.
std::chrono::milliseconds RetryDelay(const TRetryPolicy& Policy, int Retry,
                                     std::optional<std::chrono::milliseconds> RetryAfter,
                                     double Jitter);

// What a caller hears before each retry.
struct TRetryNotice {
  int Retry = 0;       // retries so far, this one included
  int Retries = 0;     // the most there can be (more after progress)
  std::string Reason;  // the failed attempt's message
  std::chrono::milliseconds Delay{0};
};
using TRetryEvent = std::function<void(const TRetryNotice&)>;

// Runs `Attempt` until it succeeds, fails for good, or Policy.Retries
// attempts in a row have failed without progress, waiting RetryDelay between
// attempts (none after an attempt that progressed, which also starts the
// count and the back-off over: a transfer cut every few hundred megabytes
// still completes, and quickly). A stop requested on `Stop` ends the wait
// at once (the thread sleeps on it, it is not polled), with
// kOperationAborted as the failure. `Notice` may be empty; when it throws,
// its message ends the loop. Returns the last attempt's failure, empty on
// success; `Retried` receives the number of retries made in all.
std::string RunWithRetries(const TRetryPolicy& Policy,
                           const std::function<TAttemptOutcome()>& Attempt, std::stop_token Stop,
                           const TRetryEvent& Notice, int& Retried);

}  // namespace orva::api
