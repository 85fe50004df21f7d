/*
 * Computes the "n of N" counts and the bar from each row's course of statuses. A row counts only
 * when its course holds STATUS_QUEUED. EstimatedShare weighs each such row and adds up its
 * fraction. Read keeps the highest estimate across calls, so the bar never drops.
 */
#include "app/wizard/overall_meter.h"

#include <algorithm>
#include <cmath>

#include "installer/install_manager.h"

namespace orva::wizard {
namespace {

bool IsPercent(int32_t status) { return status >= 0 && status <= 100; }

bool HasWork(const TRowTrace& row) {
  return std::find(row.Course.begin(), row.Course.end(), STATUS_QUEUED) != row.Course.end();
}

bool Ended(const TRowTrace& row) {
  // back() needs a non-empty course; every caller checks HasWork first, and HasWork has found an
  // entry.
  const int32_t last = row.Course.back();
  return last == STATUS_DONE || last == STATUS_FAILED || last == STATUS_CANCELLED;
}

// 0 to 1: whole once ended, else the last percentage its download reported.
double Fraction(const TRowTrace& row) {
  if (Ended(row)) return 1;
  // Searches from the end for the latest percentage, skipping status codes outside 0 to 100.
  const auto percent = std::find_if(row.Course.rbegin(), row.Course.rend(), IsPercent);
  return percent == row.Course.rend() ? 0 : *percent / 100.0;
}

}  // namespace

double EstimatedShare(const std::vector<TRowTrace>& rows) {
  int total = 0, known = 0;
  double knownBytes = 0;
  for (const TRowTrace& row : rows) {
    if (!HasWork(row)) continue;
    ++total;
    if (row.Length > 0) {
      ++known;
      knownBytes += static_cast<double>(row.Length);
    }
  }
  if (total == 0) return 0;
  // Example: with known lengths 100 and 300 and one unknown, the mean is 200 and the weights are
  // 0.5, 1.5 and 1, which sum to 3, the row count.
  const double mean = known > 0 ? knownBytes / known : 1;
  double done = 0;
  for (const TRowTrace& row : rows) {
    if (!HasWork(row)) continue;
    const double weight = row.Length > 0 ? static_cast<double>(row.Length) / mean : 1;
    done += weight * Fraction(row);
  }
  return std::clamp(done / total, 0.0, 1.0);
}

TOverall TOverallMeter::Read(const std::vector<TRowTrace>& rows) {
  TOverall overall;
  for (const TRowTrace& row : rows) {
    if (!HasWork(row)) continue;
    ++overall.Total;
    if (Ended(row)) ++overall.Ended;
  }
  if (overall.Total == 0) return overall;
  held_ = std::max(held_, EstimatedShare(rows));
  // Example: a held share of 0.9996 rounds to 1000 but is capped at 999 while any row has not
  // ended.
  overall.Permille = overall.Ended == overall.Total
                         ? kFull
                         : std::min(kFull - 1, static_cast<int>(std::lround(held_ * kFull)));
  return overall;
}

}  // namespace orva::wizard
