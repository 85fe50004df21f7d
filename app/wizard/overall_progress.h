// The progress of a run as a whole, shown above the progress grid: "n of N
// modules" (rows with work that have ended, of all rows with work) and one
// bar weighted by the bytes of each row's download (TOverallMeter says how).
// While the run goes on the grid keeps its first active row in view. GUI
// thread only.
#pragma once

#include <QObject>

#include "app/wizard/overall_meter.h"

class QLabel;
class QProgressBar;

namespace orva::wizard {

class TGridView;
class TProgressModel;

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
  TOverallMeter meter_;
};

}  // namespace orva::wizard
