/*
 * Shows a log file read-only, in the system's fixed-width font, without wrapping. At most the tail
 * of the file is read, and the view scrolls to the end.
 */
#include "app/wizard/log_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orva::wizard {
namespace {

// 1 << 20 = 1,048,576 bytes, the most of the file that is read.
constexpr qint64 kShownBytes = 1 << 20;

QString ReadTail(const QString& path) {
  QFile file(path);
  // An open failure becomes the dialog's text, so the dialog still opens and shows why.
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("The log cannot be read: %1").arg(file.errorString());
  const qint64 size = file.size();
  if (size > kShownBytes) {
    file.seek(size - kShownBytes);
    // The seek usually lands inside a line; readLine discards that partial line, so a 3 MiB log
    // shows slightly less than its last 1,048,576 bytes, starting at a line start.
    file.readLine();  // from the first whole line on
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

TLogDialog::TLogDialog(const std::string& path, QWidget* parent) : QDialog(parent) {
  const QString file = QString::fromStdString(path);
  setWindowTitle(QStringLiteral("Log"));
  resize(760, 420);
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(file, this);
  name->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(name);
  text_ = new QPlainTextEdit(this);
  text_->setAccessibleName(QStringLiteral("Log"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setPlainText(ReadTail(file));
  // Jumps to the bottom so the newest entries are in view first.
  text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
  layout->addWidget(text_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace orva::wizard
