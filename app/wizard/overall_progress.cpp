#include "app/wizard/overall_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "app/wizard/grid_view.h"
#include "app/wizard/progress_model.h"
#include "installer/install_manager.h"

namespace orva::wizard {
namespace {

bool IsPercent(int32_t status) { return status >= 0 && status <= 100; }

bool Ended(int32_t status) {
  return status == STATUS_DONE || status == STATUS_FAILED || status == STATUS_CANCELLED;
}

bool Active(const TRowTrace& row) {
  return !row.Course.empty() &&
         (row.Course.back() == STATUS_WORKING || IsPercent(row.Course.back()));
}

}  // namespace

TOverall OverallOf(const std::vector<TRowTrace>& rows) {
  TOverall overall;
  double done = 0;
  for (const TRowTrace& row : rows) {
    // Rows with work were queued first; the others were done from the plan.
    if (std::find(row.Course.begin(), row.Course.end(), STATUS_QUEUED) == row.Course.end())
      continue;
    ++overall.Total;
    if (Ended(row.Course.back())) {
      ++overall.Ended;
      done += 1;
      continue;
    }
    int32_t percent = 0;
    for (const int32_t status : row.Course)
      if (IsPercent(status)) percent = std::max(percent, status);
    done += percent / 100.0;
  }
  if (overall.Total > 0) overall.Done = done / overall.Total;
  return overall;
}

TOverallProgress::TOverallProgress(TProgressModel& model, QLabel& label, QProgressBar& bar,
                                   TGridView& grid, QObject* parent)
    : QObject(parent), model_(model), label_(label), bar_(bar), grid_(grid) {
  bar_.setRange(0, 1000);
  bar_.setTextVisible(false);
  connect(&model_, &QAbstractItemModel::dataChanged, this, &TOverallProgress::Update);
  connect(&model_, &QAbstractItemModel::rowsInserted, this, &TOverallProgress::Update);
  Update();
}

void TOverallProgress::Update() {
  const std::vector<TRowTrace> rows = model_.Traces();
  const TOverall overall = OverallOf(rows);
  label_.setText(QStringLiteral("%1 of %2 modules").arg(overall.Ended).arg(overall.Total));
  bar_.setValue(static_cast<int>(overall.Done * 1000 + 0.5));
  bar_.setAccessibleDescription(QStringLiteral("%1%").arg(static_cast<int>(overall.Done * 100)));

  // The first active row stays in sight; rows that are in sight stay put.
  const auto first = std::find_if(rows.begin(), rows.end(), Active);
  if (first == rows.end()) return;
  const QModelIndex index = grid_.model()->index(static_cast<int>(first - rows.begin()), 0);
  if (!grid_.viewport()->rect().contains(grid_.visualRect(index)))
    grid_.scrollTo(index, QAbstractItemView::PositionAtTop);
}

}  // namespace orva::wizard
