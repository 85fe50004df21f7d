/*
 * Turns RTF runs into a one-line Qt text document and paints, measures or flattens it.
 * PaintRichText and RichTextFits each rebuild the document on every call, so painting and the fit
 * check measure the same width.
 */
#include "app/wizard/rich_text.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include "installer/text/rtf_reader.h"

namespace orva::wizard {

std::unique_ptr<QTextDocument> RichTextDocument(std::string_view rtf, const QFont& base,
                                                const QColor& textColor) {
  auto document = std::make_unique<QTextDocument>();
  document->setDefaultFont(base);
  document->setDocumentMargin(0);
  QTextOption option = document->defaultTextOption();
  option.setWrapMode(QTextOption::NoWrap);
  document->setDefaultTextOption(option);
  QTextCursor cursor(document.get());
  for (const text::TRtfRun& run : text::ParseRtf(rtf)) {
    QTextCharFormat format;
    QFont font = base;
    font.setBold(run.Bold);
    // RTF sizes are in half-points, so 24 gives a 12-point font.
    font.setPointSizeF(run.HalfPoints / 2.0);
    format.setFont(font);
    format.setForeground(run.Color ? QColor(run.Color->Red, run.Color->Green, run.Color->Blue)
                                   : textColor);
    // Paragraph marks inside a cell become line breaks of one block.
    cursor.insertText(QString::fromStdString(run.Text).replace(u'\n', QChar::LineSeparator),
                      format);
  }
  return document;
}

void PaintRichText(QPainter& painter, const QRect& rect, std::string_view rtf, const QFont& base,
                   const QColor& textColor) {
  const std::unique_ptr<QTextDocument> document = RichTextDocument(rtf, base, textColor);
  const qreal height = document->size().height();
  // A 20-pixel rect and a 14-pixel document give top = rect.top() + 3; a taller document starts at
  // the top and overflows below.
  const qreal top = rect.top() + std::max<qreal>(0, (rect.height() - height) / 2);
  QRect textRect = rect;
  const bool elided = document->idealWidth() > rect.width();
  const QString ellipsis(QChar(0x2026));
  if (elided) {
    const int room = QFontMetrics(base).horizontalAdvance(ellipsis);
    // Keeps the ellipsis's width free at the right so that the clip cuts the text before it; max
    // stops the rect turning inside out when the cell is narrower than the ellipsis.
    textRect.setRight(std::max(rect.left(), rect.right() - room));
  }
  painter.save();
  painter.setClipRect(textRect, Qt::IntersectClip);
  painter.translate(rect.left(), top);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, textColor);
  document->documentLayout()->draw(&painter, context);
  painter.restore();
  if (elided) {
    painter.save();
    painter.setFont(base);
    painter.setPen(textColor);
    // The ellipsis fills the columns between textRect's right edge and rect's, in the plain base
    // font.
    painter.drawText(
        QRect(textRect.right() + 1, rect.top(), rect.right() - textRect.right(), rect.height()),
        Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
    painter.restore();
  }
}

bool RichTextFits(std::string_view rtf, const QFont& base, int width) {
  // Colour does not change the layout width, so any colour serves here.
  return RichTextDocument(rtf, base, Qt::black)->idealWidth() <= width;
}

QString RichTextPlain(std::string_view rtf) {
  return QString::fromStdString(text::RtfToPlainText(rtf));
}

}  // namespace orva::wizard
