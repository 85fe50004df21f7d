// Cell painters of the progress grid and the error list: the module-type
// icon, the RTF description, and the status cell, which chooses on every
// paint between the download progress bar and the status icon.
#pragma once

#include <QStyledItemDelegate>

namespace orva::wizard {

// Paints the row background (alternating and selected colours) without a focus
// frame; subclasses paint the cell's content on top.
class TGridCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
    return nullptr;  // the grid is read-only
  }

 protected:
  virtual void PaintContent(QPainter& painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const = 0;
};

// The icon of the cell's module type; no text.
class TModuleTypeDelegate final : public TGridCellDelegate {
  Q_OBJECT

 public:
  using TGridCellDelegate::TGridCellDelegate;

 protected:
  void PaintContent(QPainter& painter, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const override;
};

// The cell's RTF text, rendered; a text too long for its cell is elided and
// shown whole in the cell's tooltip.
class TRichTextDelegate final : public TGridCellDelegate {
  Q_OBJECT

 public:
  using TGridCellDelegate::TGridCellDelegate;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 protected:
  void PaintContent(QPainter& painter, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const override;
};

// `DownloadStatusProgressBar` (0 to 100, with its percentage) or
// `DownloadStatusImageComboBox` (the code's icon, right-aligned), as
// DIViewStatusGetProperties decides for the cell's current value.
class TStatusDelegate final : public TGridCellDelegate {
  Q_OBJECT

 public:
  using TGridCellDelegate::TGridCellDelegate;

 protected:
  void PaintContent(QPainter& painter, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const override;
};

// The entries of a list as wide as its viewport, so that a long text ends in
// "…" (the view's elide mode) instead of widening the list behind a scroll
// bar.
class TViewWidthDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace orva::wizard
