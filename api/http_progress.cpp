/*
 * Turns byte counts into percentages. HTTPWorkBegin stores the expected total, HTTPWork reports
 * each count against it, and HTTPWorkEnd resets the total and reports 100.
 */
#include "api/http_progress.h"

#include <cmath>
#include <exception>
#include <limits>

namespace orva::api {

int32_t ProgressPercent(int64_t Count, int64_t Total) {
  // nearbyint follows the default rounding mode: to nearest, ties to even.
  const double p = std::nearbyint(static_cast<double>(Count) / static_cast<double>(Total) * 100.0);
  // Bounds are compared as doubles before the cast, since a cast from outside int32 would be
  // undefined. For example, 3 of 8 gives 37.5, which rounds to 38, and 1 of 8 gives 12.5, which
  // rounds to 12.
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  if (p < lo) return std::numeric_limits<int32_t>::min();
  if (p > hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(p);
}

void TIdHttpProgress::HTTPWorkBegin(int64_t AWorkCountMax) {
  FBytesToTransfer = AWorkCountMax;
  if (AWorkCountMax > 0 && FLengthEvent) FLengthEvent(AWorkCountMax);
}

void TIdHttpProgress::HTTPWork(int64_t AWorkCount) {
  // A zero total means none was announced, and this also keeps ProgressPercent from dividing by
  // zero.
  if (FBytesToTransfer == 0) return;
  const int32_t p = ProgressPercent(AWorkCount, FBytesToTransfer);
  if (FEvent) FEvent(p);
}

void TIdHttpProgress::HTTPWorkEnd() {
  FBytesToTransfer = 0;
  if (FEvent) FEvent(100);
}

// A throwing callback becomes the transfer's failure text instead of leaving the caller's cleanup
// path.
void EndProgress(TIdHttpProgress& Progress, std::string& Failure) {
  try {
    Progress.HTTPWorkEnd();
  } catch (const std::exception& e) {
    Failure = e.what();
  } catch (...) {
    Failure = "Unknown error";
  }
}

}  // namespace orva::api
