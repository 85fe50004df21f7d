/*
 * Paints the cells of the progress grid and the error list. TGridCellDelegate::paint fills the row
 * background and then calls the subclass's PaintContent inside a saved painter state. Each cell's
 * value is read through CellValue, which prefers the engine's TCellValue role and falls back to
 * display text for models that hold strings. The status delegate asks DIViewStatusGetProperties on
 * every paint whether to draw an icon or a progress bar. TViewWidthDelegate sizes list entries to
 * the viewport.
 */
#include "app/wizard/cell_delegates.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QToolTip>

#include "app/wizard/artwork.h"
#include "app/wizard/grid_view.h"
#include "app/wizard/progress_model.h"
#include "app/wizard/rich_text.h"
#include "app/wizard/status_cell.h"

namespace orva::wizard {
namespace {

// The cell's value as the engine wrote it; text for models that hold strings.
TCellValue CellValue(const QModelIndex& index) {
  const QVariant raw = index.data(TProgressModel::CellValueRole);
  // The role is taken only when the variant really holds a TCellValue, not merely something
  // convertible to one.
  if (raw.canConvert<TCellValue>() && raw.userType() == qMetaTypeId<TCellValue>()) {
    return raw.value<TCellValue>();
  }
  const QVariant display = index.data(Qt::DisplayRole);
  // A cell with no display data gives a default TCellValue.
  if (!display.isValid()) return {};
  return display.toString().toStdString();
}

std::string CellText(const QModelIndex& index) {
  const TCellValue value = CellValue(index);
  // Only the string and int32 alternatives have text; any other value gives an empty string.
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<int32_t>(&value)) return std::to_string(*number);
  return {};
}

QStyle* StyleOf(const QStyleOptionViewItem& option) {
  return option.widget ? option.widget->style() : QApplication::style();
}

void DrawIcon(QPainter& painter, const QRect& rect, int iconIndex, Qt::Alignment horizontal) {
  const QImage icon = GridIcon(iconIndex);
  if (icon.isNull()) return;
  // rect.right() is left + width - 1, hence the +1. For a cell at 0 that is 100 wide, a 16-pixel
  // icon goes at 99 - 2 - 16 + 1 = 82, which leaves a 2-pixel margin. Centred, it goes at (100 -
  // 16) / 2 = 42.
  const int x = horizontal == Qt::AlignRight ? rect.right() - 2 - icon.width() + 1
                                             : rect.left() + (rect.width() - icon.width()) / 2;
  const int y = rect.top() + (rect.height() - icon.height()) / 2;
  painter.drawImage(QPoint(x, y), icon);
}

}  // namespace

void TGridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  // Selection takes precedence; otherwise the colour alternates by the row's parity.
  painter->fillRect(option.rect, selected               ? kSelectedRowColor
                                 : index.row() % 2 == 0 ? kEvenRowColor
                                                        : kOddRowColor);
  QStyleOptionViewItem content = option;
  // Only the copy passed to the content loses the focus flag, so nothing drawn through the style
  // shows a focus frame.
  content.state &= ~QStyle::State_HasFocus;
  // Save and restore keep a subclass's pen, font or clip from leaking into the next cell.
  painter->save();
  PaintContent(*painter, content, index);
  painter->restore();
}

void TModuleTypeDelegate::PaintContent(QPainter& painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  DrawIcon(painter, option.rect, ModuleTypeIconIndex(CellText(index)), Qt::AlignHCenter);
}

void TRichTextDelegate::PaintContent(QPainter& painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  PaintRichText(painter, option.rect.adjusted(2, 0, -2, 0), CellText(index), option.font,
                option.palette.color(QPalette::Text));
}

bool TRichTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Events other than tooltips keep the base behaviour.
  if (event == nullptr || event->type() != QEvent::ToolTip) {
    return TGridCellDelegate::helpEvent(event, view, option, index);
  }
  const std::string text = CellText(index);
  // The fit test uses the same 2-pixel inset as PaintContent, so the tooltip appears exactly when
  // the painted text does not fit.
  if (RichTextFits(text, option.font, option.rect.adjusted(2, 0, -2, 0).width())) {
    // Hides any tooltip still showing from another cell.
    QToolTip::hideText();
  } else {
    // As rich text so that a long entry wraps and "<" in it stays a "<".
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<qt>%1</qt>").arg(RichTextPlain(text).toHtmlEscaped()), view,
                       option.rect);
  }
  // The tooltip event counts as handled whether or not a tooltip is shown.
  return true;
}

void TStatusDelegate::PaintContent(QPainter& painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const TStatusCellProperties cell = DIViewStatusGetProperties(CellValue(index));
  // This editor kind draws the icon alone, right-aligned, with no bar.
  if (cell.Editor == TStatusEditor::DownloadStatusImageComboBox) {
    DrawIcon(painter, option.rect, cell.IconIndex, Qt::AlignRight);
    return;
  }
  QStyleOptionProgressBar bar;
  if (option.widget) bar.initFrom(option.widget);
  bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
  bar.rect = option.rect.adjusted(2, 2, -2, -2);
  bar.minimum = 0;
  bar.maximum = 100;
  // The bar runs from 0 to 100, so BarValue is drawn directly as the percentage.
  bar.progress = cell.BarValue;
  bar.text = QStringLiteral("%1%").arg(cell.BarValue);
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.fontMetrics = option.fontMetrics;
  // Falls back to the application style when the option has no widget.
  StyleOf(option)->drawControl(QStyle::CE_ProgressBar, &bar, &painter, option.widget);
}

QSize TViewWidthDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Only the width changes; the height stays the base delegate's. A widget that is not an item
  // view keeps the base width.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
    size.setWidth(view->viewport()->width());
  return size;
}

}  // namespace orva::wizard
