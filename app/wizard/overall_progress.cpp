/*
 * Keeps the modules label, the overall bar and the grid's scroll position in step with the
 * progress model. The constructor connects the model's dataChanged, rowsInserted and
 * lengthDeclared signals to Update, then runs it once. Each Update reads fresh traces and passes
 * them to the meter, which holds its highest share across calls. It then sets the text and the
 * bar, and scrolls only when the first active row is out of view.
 */
#include "app/wizard/overall_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "app/wizard/grid_view.h"
#include "app/wizard/progress_model.h"
#include "installer/install_manager.h"

namespace orva::wizard {
namespace {

bool Active(const TRowTrace& row) {
  if (row.Course.empty()) return false;
  const int32_t last = row.Course.back();
  // A row is active when its last status is STATUS_WORKING or a download percentage.
  return last == STATUS_WORKING || (last >= 0 && last <= 100);
}

}  // namespace

TOverallProgress::TOverallProgress(TProgressModel& model, QLabel& label, QProgressBar& bar,
                                   TGridView& grid, QObject* parent)
    : QObject(parent), model_(model), label_(label), bar_(bar), grid_(grid) {
  // The range matches the meter's steps, so Permille is set on the bar as it is.
  bar_.setRange(0, kFull);
  bar_.setTextVisible(false);
  bar_.setAccessibleName(QStringLiteral("Progress of all modules"));
  connect(&model_, &QAbstractItemModel::dataChanged, this, &TOverallProgress::Update);
  connect(&model_, &QAbstractItemModel::rowsInserted, this, &TOverallProgress::Update);
  connect(&model_, &TProgressModel::lengthDeclared, this, &TOverallProgress::Update);
  Update();
}

void TOverallProgress::Update() {
  const std::vector<TRowTrace> rows = model_.Traces();
  const TOverall overall = meter_.Read(rows);
  label_.setText(QStringLiteral("%1 of %2 modules").arg(overall.Ended).arg(overall.Total));
  bar_.setValue(overall.Permille);
  // Integer division by ten: a Permille of 997 is announced as 99%.
  bar_.setAccessibleDescription(
      QStringLiteral("%1% done, each module weighed by its download size; "
                     "a module of unknown size counts as an average one")
          .arg(overall.Permille / 10));

  // The first active row stays in sight; rows that are in sight stay put.
  const auto first = std::find_if(rows.begin(), rows.end(), Active);
  if (first == rows.end()) return;
  // The row's position in the traces is taken as its row in the grid's model.
  const QModelIndex index = grid_.model()->index(static_cast<int>(first - rows.begin()), 0);
  // Scrolls only when the row's rectangle is not wholly inside the viewport, so rows already in
  // view do not jump.
  if (!grid_.viewport()->rect().contains(grid_.visualRect(index)))
    grid_.scrollTo(index, QAbstractItemView::PositionAtTop);
}

}  // namespace orva::wizard
