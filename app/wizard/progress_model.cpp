/*
 * A table model that stores one cell value per record and column, and keeps a trace beside each
 * row for the overall meter. Most setters forward first to an optional mirror view, then update
 * rows_ and traces_ and emit Qt's model signals. RowChanged emits lengthDeclared when a row's
 * length changes. RowChanged and ShowKept clear the mirror while they write cells of their own, so
 * that the mirror hears each event once. Traces hands out a copy of the traces with the type and a
 * plain-text description filled in from the cells.
 */
#include "app/wizard/progress_model.h"

#include <QString>
#include <algorithm>
#include <utility>

#include "installer/description.h"
#include "installer/install_manager.h"
#include "installer/text/rtf_reader.h"

namespace orva::wizard {

namespace {

// Ignores values that are not integers. A repeated status, or one percentage after another,
// overwrites the last entry; anything else is appended. Example: queued, 10, 40, working, 60 is
// stored as queued, 40, working, 60.
void NoteStatus(TRowTrace& trace, const TCellValue& value) {
  const auto* status = std::get_if<int32_t>(&value);
  if (status == nullptr) return;
  std::vector<int32_t>& course = trace.Course;
  const auto percent = [](int32_t code) { return code >= 0 && code <= 100; };
  if (!course.empty() && (course.back() == *status || (percent(course.back()) && percent(*status))))
    course.back() = *status;
  else
    course.push_back(*status);
}

std::string CellText(const TCellValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text != nullptr ? *text : std::string();
}

}  // namespace

TProgressModel::TProgressModel(QObject* parent) : QAbstractTableModel(parent) {}

void TProgressModel::NoteRetry(int32_t record, int32_t retry, int32_t retries,
                               const std::string& reason) {
  if (mirror_ != nullptr) mirror_->NoteRetry(record, retry, retries, reason);
  // The mirror hears the retry before the range check; an unknown record is ignored only here.
  if (record < 0 || record >= RecordCount()) return;
  int32_t& most = traces_[static_cast<size_t>(record)].Retries;
  // Retries keeps the highest retry seen, whatever the order in which retries arrive.
  most = std::max(most, retry);
}

void TProgressModel::ProgramOutput(int32_t record, const std::string& program,
                                   const std::string& output) {
  if (mirror_ != nullptr) mirror_->ProgramOutput(record, program, output);
}

void TProgressModel::RowUnfinished(int32_t record) {
  if (mirror_ != nullptr) mirror_->RowUnfinished(record);
}

std::vector<TRowTrace> TProgressModel::Traces() const {
  // A copy: Type and Description are filled from the cells on each call, so traces_ does not keep
  // them.
  std::vector<TRowTrace> traces = traces_;
  for (size_t row = 0; row < traces.size(); ++row) {
    // rows_ and traces_ have the same length, because SetRecordCount resizes both together.
    traces[row].Type = CellText(rows_[row][static_cast<size_t>(ColumnMap.ModuleType)]);
    traces[row].Description =
        text::RtfToPlainText(CellText(rows_[row][static_cast<size_t>(ColumnMap.Description)]));
  }
  return traces;
}

int32_t TProgressModel::RecordCount() const { return static_cast<int32_t>(rows_.size()); }

void TProgressModel::SetRecordCount(int32_t count) {
  if (mirror_ != nullptr) mirror_->SetRecordCount(count);
  // A negative count is treated as zero. Rows are added or removed only at the end, inside the
  // begin and end calls, so views never see the two vectors out of step.
  const int32_t target = std::max<int32_t>(count, 0);
  const auto current = static_cast<int32_t>(rows_.size());
  if (target > current) {
    beginInsertRows({}, current, target - 1);
    rows_.resize(static_cast<size_t>(target));
    traces_.resize(rows_.size());
    endInsertRows();
  } else if (target < current) {
    beginRemoveRows({}, target, current - 1);
    rows_.resize(static_cast<size_t>(target));
    traces_.resize(rows_.size());
    endRemoveRows();
  }
}

TCellValue TProgressModel::Value(int32_t record, int32_t column) const {
  // Out-of-range cells give a default TCellValue rather than failing.
  if (record < 0 || record >= RecordCount() || column < 0 || column >= kColumnCount) return {};
  return rows_[static_cast<size_t>(record)][static_cast<size_t>(column)];
}

void TProgressModel::SetValue(int32_t record, int32_t column, const TCellValue& value) {
  if (record < 0 || record >= RecordCount() || column < 0 || column >= kColumnCount) return;
  if (mirror_ != nullptr) mirror_->SetValue(record, column, value);
  rows_[static_cast<size_t>(record)][static_cast<size_t>(column)] = value;
  // Only the Status column feeds a row's course.
  if (column == ColumnMap.Status) NoteStatus(traces_[static_cast<size_t>(record)], value);
  const QModelIndex cell = index(record, column);
  emit dataChanged(cell, cell);
}

void TProgressModel::RowChanged(int32_t record, const TRowState& state) {
  if (record < 0 || record >= RecordCount()) return;
  if (mirror_ != nullptr) mirror_->RowChanged(record, state);
  TRowTrace& trace = traces_[static_cast<size_t>(record)];
  trace.Address = state.Address;
  if (state.Phase == TRowPhase::Failed) trace.FailedAt = state.Step;
  // The kept description is written only the first time Kept is seen; trace.Kept guards against
  // doing it twice.
  if (state.Phase == TRowPhase::Kept && !trace.Kept) ShowKept(record, state);
  // The log has heard of the state itself: its cells are its own.
  IProgressView* const mirror = std::exchange(mirror_, nullptr);
  ShowRowCells(*this, ColumnMap, record, state);
  // Restored afterwards, so later calls forward to the mirror again.
  mirror_ = mirror;
  // lengthDeclared fires only when the length differs, so listeners re-read the data when a size
  // becomes known or changes.
  if (state.Length != trace.Length) {
    trace.Length = state.Length;
    emit lengthDeclared(record);
  }
}

void TProgressModel::ShowKept(int32_t record, const TRowState& state) {
  traces_[static_cast<size_t>(record)].Kept = true;
  const TCellValue description = Value(record, ColumnMap.Description);
  const auto* rtf = std::get_if<std::string>(&description);
  if (rtf == nullptr) return;
  std::string text = text::RtfToPlainText(*rtf);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  auto shown = [](const std::string& version) {
    // An empty version is shown as "no version" rather than as a blank.
    return version.empty() ? std::string("no version") : version;
  };
  // The log has heard of the kept file: its row keeps the catalogue's text.
  IProgressView* const mirror = std::exchange(mirror_, nullptr);
  // Goes through SetValue, so dataChanged still fires for the description cell.
  SetValue(
      record, ColumnMap.Description,
      FormatDescription(text, "(Kept at the installed version " + shown(state.InstalledVersion) +
                                  ", catalogue " + shown(state.CatalogueVersion) + ")"));
  mirror_ = mirror;
}

int TProgressModel::rowCount(const QModelIndex& parent) const {
  // A flat table: no valid index has children.
  return parent.isValid() ? 0 : RecordCount();
}

int TProgressModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant TProgressModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TCellValue value = Value(index.row(), index.column());
  // CellValueRole gives the raw variant. The display role gives an int or a QString, and every
  // other role gives nothing.
  if (role == CellValueRole) return QVariant::fromValue(value);
  if (role != Qt::DisplayRole) return {};
  if (const auto* number = std::get_if<int32_t>(&value)) return *number;
  if (const auto* text = std::get_if<std::string>(&value)) return QString::fromStdString(*text);
  return {};
}

Qt::ItemFlags TProgressModel::flags(const QModelIndex& index) const {
  // Cells can be selected but never edited.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace orva::wizard
