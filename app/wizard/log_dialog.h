// The completion page's "Open log": the wizard's log file shown inside the
// wizard, read-only, scrolled to its end. A log larger than the view takes is
// shown from its last megabyte on. A modal dialog of the wizard window; GUI
// thread only.
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace orva::wizard {

class TLogDialog final : public QDialog {
  Q_OBJECT

 public:
  TLogDialog(const std::string& path, QWidget* parent);

  QPlainTextEdit* Text() const { return text_; }

 private:
  QPlainTextEdit* text_ = nullptr;
};

}  // namespace orva::wizard
