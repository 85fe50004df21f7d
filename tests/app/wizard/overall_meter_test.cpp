// The run's overall bar: rows weighed by the bytes of their downloads, rows of
// unknown size by number, held where a newly known size would pull it back,
// and full exactly when every row with work has ended.
#include "app/wizard/overall_meter.h"

#include <QtTest>

#include "installer/install_manager.h"

Q_DECLARE_METATYPE(orva::wizard::TRowTrace)

namespace orva::wizard::test {
namespace {

constexpr int32_t Q = STATUS_QUEUED, W = STATUS_WORKING, D = STATUS_DONE, F = STATUS_FAILED,
                  C = STATUS_CANCELLED;

// A row with the given statuses and declared length (0: unknown).
TRowTrace Row(std::vector<int32_t> course, uint64_t length = 0) {
  TRowTrace row;
  row.Course = std::move(course);
  row.Length = length;
  return row;
}

}  // namespace

class OverallMeterTest : public QObject {
  Q_OBJECT

 private slots:
  void eachStateOfTheRows_data() {
    QTest::addColumn<std::vector<TRowTrace>>("rows");
    QTest::addColumn<int>("ended");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("permille");
    QTest::newRow("no rows") << std::vector<TRowTrace>{} << 0 << 0 << 0;
    // Rows done from the plan have no work and do not count.
    QTest::newRow("only rows without work")
        << std::vector<TRowTrace>{Row({D}), Row({D})} << 0 << 0 << 0;
    // No size known: each row is one share, a row at 50% half of one.
    QTest::newRow("by number") << std::vector<TRowTrace>{Row({D}), Row({Q, W, 50}), Row({Q}),
                                                         Row({Q, W, 40, W, D})}
                               << 1 << 3 << 500;
    // 10 bytes done and 100000 at half: the bytes say half, not three quarters.
    QTest::newRow("by bytes") << std::vector<TRowTrace>{Row({Q, W, 100, W, D}, 10),
                                                        Row({Q, W, 50}, 100000)}
                              << 1 << 2 << 500;
    // Known sizes weigh against their mean (200): 1.5 x 0.5 + 0.5 x 0 + 1 x 0.5.
    QTest::newRow("known and unknown")
        << std::vector<TRowTrace>{Row({Q, W, 50}, 300), Row({Q, W}, 100), Row({Q, W, 50})} << 0 << 3
        << 417;
    // A failed or cancelled row counts whole, whatever its download reached.
    QTest::newRow("failed and cancelled")
        << std::vector<TRowTrace>{Row({Q, W, 10, F}, 1000), Row({Q}, 10), Row({Q, C})} << 2 << 3
        << 993;
    // Every download complete but one row still setting up: not full.
    QTest::newRow("downloaded, not ended")
        << std::vector<TRowTrace>{Row({Q, W, 100, W}, 5), Row({Q, W, 100, W, D}, 9)} << 1 << 2
        << 999;
    QTest::newRow("all ended") << std::vector<TRowTrace>{Row({Q, W, 30, F}, 5), Row({Q, C}),
                                                         Row({D})}
                               << 2 << 2 << 1000;
  }

  void eachStateOfTheRows() {
    QFETCH(std::vector<TRowTrace>, rows);
    QFETCH(int, ended);
    QFETCH(int, total);
    QFETCH(int, permille);
    TOverallMeter meter;
    const TOverall overall = meter.Read(rows);
    QCOMPARE(overall.Ended, ended);
    QCOMPARE(overall.Total, total);
    QCOMPARE(overall.Permille, permille);
  }

  // One run as it goes: a size that becomes known may lower the estimate,
  // but the bar holds until the estimate passes it again.
  void theBarNeverGoesBack() {
    std::vector<TRowTrace> rows = {Row({Q, W}), Row({Q, W})};
    struct Step {
      int row;
      int32_t status;   // a status to add, or -1
      uint64_t length;  // a length declared, or 0
      int estimate;     // the estimate in permille, before holding
      int permille;
    };
    const Step steps[] = {
        {0, -1, 10, 0, 0},        // a size known, nothing done
        {0, D, 0, 500, 500},      // by number: one of two
        {1, -1, 100000, 0, 500},  // the other is far larger: held
        {1, 30, 0, 300, 500},     // held until ...
        {1, 60, 0, 600, 600},     // ... the estimate passes it
        {1, 100, 0, 1000, 999},   // nothing left to download ...
        {1, W, 0, 1000, 999},     // ... but the row is still working
        {1, D, 0, 1000, 1000},    // every row has ended
    };
    TOverallMeter meter;
    for (const Step& step : steps) {
      TRowTrace& row = rows[static_cast<size_t>(step.row)];
      if (step.status >= 0) row.Course.push_back(step.status);
      if (step.length > 0) row.Length = step.length;
      QCOMPARE(static_cast<int>(std::lround(EstimatedShare(rows) * kFull)), step.estimate);
      QCOMPARE(meter.Read(rows).Permille, step.permille);
    }
  }
};

}  // namespace orva::wizard::test

QTEST_MAIN(orva::wizard::test::OverallMeterTest)
#include "overall_meter_test.moc"
