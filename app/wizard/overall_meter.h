// How far a run has come as a whole: "n of N modules" and the share of the
// bar above the progress grid, read from the rows as the table saw them.
// Only rows with work count (a row done from the plan was never queued).
//
// The bar weighs rows by the bytes of their downloads. A row's size is known
// once its transfer has declared its length (TRowTrace::Length); a row whose
// size is not known yet, or never will be, weighs one share, and a row of
// known size weighs its length over the mean known length, so the shares
// always add up to the number of rows. A row counts the last percentage its
// download reported, and counts whole once it has ended (done, failed or
// cancelled). When a size becomes known the estimate may fall; the meter then
// holds the highest share it has shown until the estimate passes it, so the
// bar never goes back. It is full exactly when every row with work has ended:
// short of that it stops one step below full. Plain values; any thread, one
// meter per run.
#pragma once

#include <vector>

#include "app/wizard/run_outcome.h"

namespace orva::wizard {

struct TOverall {
  int Ended = 0;     // rows with work that have ended
  int Total = 0;     // rows with work
  int Permille = 0;  // the bar, 0 to kFull
};

// The bar's steps.
inline constexpr int kFull = 1000;

// The share of the run done by today's estimate, 0 to 1; not held.
double EstimatedShare(const std::vector<TRowTrace>& rows);

class TOverallMeter {
 public:
  // The counts and the bar for `rows` as they are now.
  TOverall Read(const std::vector<TRowTrace>& rows);

 private:
  double held_ = 0;  // the highest estimate shown
};

}  // namespace orva::wizard
