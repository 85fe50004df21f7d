// The progress grid's cells: the status cell's choice between bar and icon,
// and what the painters put on screen.
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "app/wizard/artwork.h"
#include "app/wizard/cell_delegates.h"
#include "app/wizard/grid_view.h"
#include "app/wizard/progress_model.h"
#include "app/wizard/rich_text.h"
#include "app/wizard/status_cell.h"
#include "installer/description.h"
#include "installer/install_manager.h"

// Checks the progress grid's cells from value to pixels: DIViewStatusGetProperties turns a cell
// value (empty, text or 32-bit integer) into either a progress bar with a value or an icon editor
// with an icon index, and ModuleTypeIconIndex and GridIcon supply the type column's artwork.
// FormatDescription builds rich text that RichTextDocument renders with styled runs. The last test
// wires a TProgressModel into a TGridView with one delegate per column and grabs viewport pixels
// to see what each cell actually paints. Registering TStatusEditor as a metatype lets it travel
// through QTest's data columns.
Q_DECLARE_METATYPE(orva::wizard::TStatusEditor)

namespace orva::wizard::test {

class GridCellsTest : public QObject {
  Q_OBJECT

 private slots:
  // Numbers up to 100, including text that parses fully as an integer, select the bar; text that
  // does not parse, negatives and zero give a bar at 0. Values above 100 select the icon editor,
  // and only some of them have an icon: 101 and 150 show none (-1).
  void statusChoice_data() {
    QTest::addColumn<TCellValue>("value");
    QTest::addColumn<TStatusEditor>("editor");
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("icon");
    const auto bar = TStatusEditor::DownloadStatusProgressBar;
    const auto icon = TStatusEditor::DownloadStatusImageComboBox;
    QTest::newRow("empty cell") << TCellValue{} << bar << 0 << -1;
    QTest::newRow("empty text") << TCellValue{std::string()} << bar << 0 << -1;
    QTest::newRow("abc") << TCellValue{std::string("abc")} << bar << 0 << -1;
    QTest::newRow("12abc") << TCellValue{std::string("12abc")} << bar << 0 << -1;
    QTest::newRow("-5") << TCellValue{int32_t{-5}} << bar << 0 << -1;
    QTest::newRow("0") << TCellValue{int32_t{0}} << bar << 0 << -1;
    QTest::newRow("42 as text") << TCellValue{std::string("42")} << bar << 42 << -1;
    QTest::newRow("100") << TCellValue{int32_t{100}} << bar << 100 << -1;
    QTest::newRow("101") << TCellValue{int32_t{101}} << icon << 0 << -1;
    QTest::newRow("150") << TCellValue{int32_t{150}} << icon << 0 << -1;
    QTest::newRow("200") << TCellValue{int32_t{200}} << icon << 0 << 5;
    QTest::newRow("202") << TCellValue{int32_t{202}} << icon << 0 << 4;
    QTest::newRow("203 as text") << TCellValue{std::string("203")} << icon << 0 << 7;
    QTest::newRow("404") << TCellValue{int32_t{404}} << icon << 0 << 8;
    QTest::newRow("501") << TCellValue{int32_t{501}} << icon << 0 << 6;
    // Eleven digits overflow 32 bits, so the text counts as unparsable: a bar at 0, never an icon.
    QTest::newRow("beyond 32 bits") << TCellValue{std::string("99999999999")} << bar << 0 << -1;
  }

  void statusChoice() {
    QFETCH(TCellValue, value);
    QFETCH(TStatusEditor, editor);
    QFETCH(int, bar);
    QFETCH(int, icon);
    const TStatusCellProperties cell = DIViewStatusGetProperties(value);
    QCOMPARE(cell.Editor, editor);
    // The bar value only matters for the bar editor, so rows that expect the icon editor skip it.
    if (editor == TStatusEditor::DownloadStatusProgressBar) QCOMPARE(cell.BarValue, bar);
    QCOMPARE(cell.IconIndex, icon);
  }

  void moduleTypeIcons() {
    // Names match case-sensitively: "dll" gives 1 but "DLL" gives -1, and two names share icon 0.
    const std::pair<const char*, int> types[] = {{"installer", 0}, {"exe", 0},    {"dll", 1},
                                                 {"database", 2},  {"viewer", 3}, {"service", 9},
                                                 {"module", -1},   {"", -1},      {"DLL", -1}};
    for (const auto& [type, index] : types) QCOMPARE(ModuleTypeIconIndex(type), index);
    // Every index below kGridIconCount must give a 16x16 image with at least one pixel that is not
    // fully transparent.
    for (int index = 0; index < kGridIconCount; ++index) {
      const QImage icon = GridIcon(index);
      QCOMPARE(icon.size(), QSize(16, 16));
      // Drawn: not all transparent.
      bool drawn = false;
      for (int y = 0; y < 16 && !drawn; ++y)
        for (int x = 0; x < 16 && !drawn; ++x) drawn = qAlpha(icon.pixel(x, y)) > 0;
      QVERIFY2(drawn, qPrintable(QString("icon %1 is empty").arg(index)));
    }
    // Index 10 must give a null image.
    QVERIFY(GridIcon(10).isNull());
  }

  void keptRowSaysSo() {
    TProgressModel model;
    model.SetRecordCount(2);
    model.SetValue(0, ColumnMap.Description, FormatDescription("Reports", ""));
    model.SetValue(1, ColumnMap.Description, FormatDescription("Setup {x}", ""));
    const auto kept = [](const std::string& installed, const std::string& catalogue) {
      TRowState state;
      state.Phase = TRowPhase::Kept;
      state.InstalledVersion = installed;
      state.CatalogueVersion = catalogue;
      return state;
    };
    model.RowChanged(0, kept("3.1.5.0", "3.1.6.0"));
    model.RowChanged(1, kept("", "2.0.0.0"));
    // Row 5 lies past the record count of 2, so this change must leave the model untouched.
    model.RowChanged(5, kept("1", "2"));  // outside the table: ignored
    // Rendering the stored rich text and reading it back as plain text lets the checks ignore
    // formatting.
    const auto text = [&](int row) {
      return RichTextDocument(std::get<std::string>(model.Value(row, ColumnMap.Description)),
                              QFont(), Qt::black)
          ->toPlainText();
    };
    QCOMPARE(text(0),
             QString("Reports (Kept at the installed version 3.1.5.0, catalogue 3.1.6.0)"));
    // An empty installed version reads "no version", and the braces in "Setup {x}" survive as
    // literal text.
    QCOMPARE(text(1), QString("Setup {x} (Kept at the installed version no version, catalogue "
                              "2.0.0.0)"));
  }

  void descriptionRendersTemplateRuns() {
    const std::string rtf = FormatDescription("Report viewer", "(Already to date)");
    const auto document = RichTextDocument(rtf, QFont(), Qt::black);
    QCOMPARE(document->toPlainText(), QString("Report viewer (Already to date)"));
    QTextCursor cursor(document.get());
    // "Report viewer " is 14 characters, so position 3 falls in the plain black 8-point name and
    // position 20 in the bold coloured status run.
    cursor.setPosition(3);
    QVERIFY(!cursor.charFormat().font().bold());
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(Qt::black));
    QCOMPARE(cursor.charFormat().font().pointSizeF(), 8.0);
    cursor.setPosition(20);
    QVERIFY(cursor.charFormat().font().bold());
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(247, 150, 70));
  }

  // The grid as painted: row colours, the hidden error column and the status
  // cell switching between bar and icon as its value changes.
  void gridPaintsStatusPerValue() {
    TProgressModel model;
    TGridView view;
    view.setModel(&model);
    // The error column gets width 0 and must end up hidden, while the other widths hold as given.
    view.SetColumnWidths({21, 391, 84, 0}, 1);
    view.setItemDelegateForColumn(0, new TModuleTypeDelegate(&view));
    view.setItemDelegateForColumn(1, new TRichTextDelegate(&view));
    view.setItemDelegateForColumn(2, new TStatusDelegate(&view));
    // 496 is 21 + 391 + 84, the sum of the visible columns.
    view.resize(496, 200);
    model.SetRecordCount(3);
    model.SetValue(0, 0, std::string("service"));
    model.SetValue(0, 1, FormatDescription("Service", ""));
    model.SetValue(0, 2, int32_t{150});
    model.SetValue(1, 2, int32_t{200});
    model.SetValue(2, 2, int32_t{60});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.isColumnHidden(3));
    QCOMPARE(view.columnWidth(0), 21);
    QCOMPARE(view.columnWidth(2), 84);

    // Grabbing only one cell's visual rect from the viewport lets each cell's pixels be compared
    // on their own.
    const auto cellImage = [&view](int row, int column) {
      return view.viewport()->grab(view.visualRect(view.model()->index(row, column))).toImage();
    };
    const auto distinctColours = [](const QImage& image) {
      QSet<QRgb> colours;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
      return colours;
    };
    // Row 0 (even): 150 has no icon, so only the row colour.
    const QSet<QRgb> noIcon = distinctColours(cellImage(0, 2));
    // A value of 150 selects the icon editor with index -1, so nothing is drawn on top of the even
    // row colour.
    QCOMPARE(noIcon, QSet<QRgb>{kEvenRowColor.rgb()});
    // Row 1 (odd): the green check mark on white.
    const QImage done = cellImage(1, 2);
    // A value of 200 maps to icon 5, so icon pixels must appear beside the odd row colour; the
    // empty description cell in the same row shows only that colour.
    QVERIFY(distinctColours(done).contains(kOddRowColor.rgb()));
    QVERIFY(distinctColours(done).size() > 1);
    QCOMPARE(distinctColours(cellImage(1, 1)), QSet<QRgb>{kOddRowColor.rgb()});
    // The type icon of row 0 is drawn.
    QVERIFY(distinctColours(cellImage(0, 0)).size() > 1);

    // The same cell goes from bar to icon and back as its value changes.
    const QImage bar = cellImage(2, 2);
    // A value of 60 is drawn as a bar and 404 as icon 8. Returning to 60 must reproduce the first
    // image exactly, so nothing of the icon may remain.
    model.SetValue(2, 2, int32_t{404});
    const QImage cross = cellImage(2, 2);
    QVERIFY(bar != cross);
    model.SetValue(2, 2, int32_t{60});
    QCOMPARE(cellImage(2, 2), bar);
  }
};

}  // namespace orva::wizard::test

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(orva::wizard::test::GridCellsTest)
#include "grid_cells_test.moc"
