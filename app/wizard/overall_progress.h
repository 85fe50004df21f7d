// The progress of a run as a whole, shown above the progress grid: "n of N
// modules" (rows with work that have ended, of all rows with work) and one
// bar. The bar weighs each row by its size where the table knows it; the
// table knows only percentages today, so every row counts as one (a row
// downloading at 40% counts 0.4, an ended row 1). While the run goes on the
// grid keeps its first active row in view. GUI thread only.
#pragma once

#include <QObject>
#include <vector>

#include "app/wizard/run_outcome.h"

class QLabel;
class QProgressBar;

namespace orva::wizard {

class TGridView;
class TProgressModel;

struct TOverall {
  int Ended = 0;    // rows with work that have ended
  int Total = 0;    // rows with work
  double Done = 0;  // 0 to 1
};

TOverall OverallOf(const std::vector<TRowTrace>& rows);

// Keeps `label`, `bar` and `grid` in step with `model`.
class TOverallProgress final : public QObject {
  Q_OBJECT

 public:
  TOverallProgress(TProgressModel& model, QLabel& label, QProgressBar& bar, TGridView& grid,
                   QObject* parent);

 private:
  void Update();

  TProgressModel& model_;
  QLabel& label_;
  QProgressBar& bar_;
  TGridView& grid_;
};

}  // namespace orva::wizard
