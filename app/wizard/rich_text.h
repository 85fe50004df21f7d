// Shows the engine's RTF descriptions and error entries with Qt: the runs of
// the RTF reader become a text document with bold, colour and size kept.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <memory>
#include <string_view>

class QPainter;
class QTextDocument;

namespace orva::wizard {

// A one-line document (no wrapping) of the visible text of `rtf`, in the family
// of `base`; runs without a colour use `textColor`.
std::unique_ptr<QTextDocument> RichTextDocument(std::string_view rtf, const QFont& base,
                                                const QColor& textColor);

// Paints the visible text of `rtf` into `rect`, vertically centred. Text
// wider than `rect` is cut and ends in "…".
void PaintRichText(QPainter& painter, const QRect& rect, std::string_view rtf, const QFont& base,
                   const QColor& textColor);

// True when the text of `rtf` fits `width` pixels on one line, so that
// PaintRichText shows all of it.
bool RichTextFits(std::string_view rtf, const QFont& base, int width);

// The visible text of `rtf` without formatting.
QString RichTextPlain(std::string_view rtf);

}  // namespace orva::wizard
