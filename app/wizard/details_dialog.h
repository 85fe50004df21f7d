// The completion page's "Details": every row of the run with its final state
// in words and, for a failure, the step it failed in, its download address
// and its message (paths relative to the install root, which the view names
// above the table). Read-only; rows can be copied (copy_actions.h). A modal
// dialog of the wizard window. GUI thread only.
#pragma once

#include <QDialog>
#include <string>

#include "app/wizard/run_outcome.h"

class QTableWidget;

namespace orva::wizard {

class TDetailsDialog final : public QDialog {
  Q_OBJECT

 public:
  // Column positions of the table.
  enum TColumn { Module, Type, State, Step, Address, Message, ColumnCount };

  TDetailsDialog(const TRunOutcome& outcome, const std::string& root, QWidget* parent);

  QTableWidget* Table() const { return table_; }

 private:
  QTableWidget* table_ = nullptr;
};

}  // namespace orva::wizard
