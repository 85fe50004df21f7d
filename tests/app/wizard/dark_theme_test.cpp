// The wizard under a dark style: every label must stay readable on the bands
// and pages whose light backgrounds the window fixes. Each page is rendered and
// each visible label's text is measured against its background from the
// pixels, against the 4.5:1 contrast that normal text needs (WCAG AA).
// Runs with QT_STYLE_OVERRIDE=Adwaita-Dark (the adwaita-qt6 style).
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyle>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/wizard/main_frm.h"
#include "installer/description.h"
#include "wizard_fixture.h"

namespace orva::wizard::test {
namespace {

double Luminance(QRgb pixel) {
  const auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
         0.0722 * channel(qBlue(pixel));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The label's background is the commonest colour of its area; its text is
// the pixel that stands out most from it.
struct TMeasured {
  QRgb background = 0;
  QRgb text = 0;
  double contrast = 1;
};

TMeasured Measure(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  TMeasured measured;
  measured.background =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  measured.text = measured.background;
  for (const auto& [colour, count] : counts) {
    const double contrast = Contrast(colour, measured.background);
    if (contrast > measured.contrast) {
      measured.contrast = contrast;
      measured.text = colour;
    }
  }
  return measured;
}

// Every label with text on the page now shown; a failure names the label.
void CheckLabels(TMainFrm& w, const char* page) {
  const QImage image = w.grab().toImage();
  int measured = 0;
  for (QLabel* label : w.findChildren<QLabel*>()) {
    if (label->text().isEmpty() || !label->isVisibleTo(&w)) continue;
    const QRect area = QRect(label->mapTo(&w, QPoint(0, 0)), label->size()).intersected(w.rect());
    if (area.isEmpty()) continue;
    const TMeasured m = Measure(image, area);
    ++measured;
    QVERIFY2(m.contrast >= 4.5, qPrintable(QStringLiteral("%1: \"%2\" text #%3 on #%4, %5:1")
                                               .arg(page, label->text())
                                               .arg(m.text & 0xffffff, 6, 16, QChar('0'))
                                               .arg(m.background & 0xffffff, 6, 16, QChar('0'))
                                               .arg(m.contrast, 0, 'f', 2)));
  }
  QVERIFY2(measured > 0, page);
}

}  // namespace

class DarkThemeTest : public QObject {
  Q_OBJECT

 private slots:
  void darkStyleIsLoaded() {
    QCOMPARE(QApplication::style()->name().toLower(), QString("adwaita-dark"));
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 100);
    QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() > 155);
  }

  void everyLabelIsReadable() {
    THarnessOptions options;  // with a notice on the status line
    options.Customize = [](TWizardEnvironment& environment) {
      environment.Notices = {"the catalogue is not verified"};
    };
    TWizardHarness h(options);
    TMainFrm& w = h.Window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    CheckLabels(w, "mirror");
    w.MetaCbx->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    CheckLabels(w, "modules");
    w.MainModuleICBX->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    CheckLabels(w, "database");
    w.MainPageControl->setCurrentIndex(3);
    CheckLabels(w, "downloading");

    w.MainPageControl->setCurrentIndex(4);
    CheckLabels(w, "up to date");
    w.UpdatePanel->hide();
    w.SuccessPanel->show();
    CheckLabels(w, "success");
    w.SuccessPanel->hide();
    w.ErrorViewModel->setStringList(
        {QString::fromStdString(FormatDescription("HTTP/1.1 404 Not Found", "( Core )"))});
    w.NotSuccessPanel->show();
    CheckLabels(w, "errors");
  }
};

}  // namespace orva::wizard::test

QTEST_MAIN(orva::wizard::test::DarkThemeTest)
#include "dark_theme_test.moc"
