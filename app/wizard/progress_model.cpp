#include "app/wizard/progress_model.h"

#include <QString>
#include <algorithm>

#include "installer/description.h"
#include "installer/install_manager.h"
#include "installer/text/rtf_reader.h"

namespace orva::wizard {

TProgressModel::TProgressModel(QObject* parent) : QAbstractTableModel(parent) {}

int32_t TProgressModel::RecordCount() const { return static_cast<int32_t>(rows_.size()); }

void TProgressModel::SetRecordCount(int32_t count) {
  const int32_t target = std::max<int32_t>(count, 0);
  const auto current = static_cast<int32_t>(rows_.size());
  if (target > current) {
    beginInsertRows({}, current, target - 1);
    rows_.resize(static_cast<size_t>(target));
    endInsertRows();
  } else if (target < current) {
    beginRemoveRows({}, target, current - 1);
    rows_.resize(static_cast<size_t>(target));
    endRemoveRows();
  }
}

TCellValue TProgressModel::Value(int32_t record, int32_t column) const {
  if (record < 0 || record >= RecordCount() || column < 0 || column >= kColumnCount) return {};
  return rows_[static_cast<size_t>(record)][static_cast<size_t>(column)];
}

void TProgressModel::SetValue(int32_t record, int32_t column, const TCellValue& value) {
  if (record < 0 || record >= RecordCount() || column < 0 || column >= kColumnCount) return;
  rows_[static_cast<size_t>(record)][static_cast<size_t>(column)] = value;
  const QModelIndex cell = index(record, column);
  emit dataChanged(cell, cell);
}

void TProgressModel::RowKept(int32_t record, const std::string& installedVersion,
                             const std::string& catalogueVersion) {
  const TCellValue description = Value(record, ColumnMap.Description);
  const auto* rtf = std::get_if<std::string>(&description);
  if (rtf == nullptr) return;
  std::string text = text::RtfToPlainText(*rtf);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  auto shown = [](const std::string& version) {
    return version.empty() ? std::string("no version") : version;
  };
  SetValue(record, ColumnMap.Description,
           FormatDescription(text, "(Kept at the installed version " + shown(installedVersion) +
                                       ", catalogue " + shown(catalogueVersion) + ")"));
}

int TProgressModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RecordCount();
}

int TProgressModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant TProgressModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TCellValue value = Value(index.row(), index.column());
  if (role == CellValueRole) return QVariant::fromValue(value);
  if (role != Qt::DisplayRole) return {};
  if (const auto* number = std::get_if<int32_t>(&value)) return *number;
  if (const auto* text = std::get_if<std::string>(&value)) return QString::fromStdString(*text);
  return {};
}

Qt::ItemFlags TProgressModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace orva::wizard
