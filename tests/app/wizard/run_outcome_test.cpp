// Reading a run's outcome from what the progress table saw: each row's final
// state and failed step, the entries listed, and paths relative to the root.
#include "app/wizard/run_outcome.h"

#include <QtTest>

#include "installer/description.h"
#include "installer/install_manager.h"

namespace orva::wizard::test {
namespace {

// Short aliases keep each row's status course readable; P is a status value with no named
// constant, placed between the working statuses.
constexpr int32_t Q = STATUS_QUEUED, W = STATUS_WORKING, D = STATUS_DONE, F = STATUS_FAILED,
                  C = STATUS_CANCELLED, P = 40;

// Every row gets the same address, which the expected output shows only on failed rows.
TRowTrace Row(std::string type, std::string description, std::vector<int32_t> course,
              bool kept = false, std::optional<TRowStep> step = std::nullopt) {
  return {std::move(type), std::move(description), std::move(course), kept, "http://m/f", 0, step};
}

// Formats an entry like the installer's, naming the module's description in parentheses so it can
// be matched to its row.
std::string Entry(const std::string& message, const std::string& module) {
  return FormatDescription(message, "( " + module + " )");
}

}  // namespace

class RunOutcomeTest : public QObject {
  Q_OBJECT

 private slots:
  // One row per outcome: a row's state comes from its last status, its kept flag, its type and
  // description (the viewer row), its failed step, or a matching cancel note.
  void everyRowGetsItsStateAndItsStep() {
    // Braces in the root make the stripping work on text that escapes them.
    const std::string root = "/srv/o{r}va";
    const std::vector<TRowTrace> rows = {
        Row("dll", "Plain", {Q, W, P, W, D}),
        Row("viewer", "Viewer (Already to date)", {D}),
        Row("dll", "Kept one", {D}, true),
        Row("dll", "Broken download", {Q, W, P, F}, false, TRowStep::Transfer),
        Row("dll", "Broken archive", {Q, W, P, W, F}, false, TRowStep::Unpacking),
        Row("exe", "Tool", {Q, W, P, W, F}, false, TRowStep::Setup),
        Row("service", "Svc", {Q, W, P, W, F}, false, TRowStep::Service),
        // The cancel's note came before its row's last status.
        Row("dll", "Aborted", {Q, W, P, F}, false, TRowStep::Transfer),
        Row("dll", "Never began", {Q, W, C}),
        Row("dll", "Running", {Q, W}),
    };
    // Entries come in a different order from the rows, so matching goes by the named module, not
    // by position.
    const std::vector<std::string> errors = {
        Entry("HTTP/1.1 404 Not Found", "Broken download"),
        Entry("Operation aborted", "Aborted"),
        Entry(root + "/Broken.zip is damaged", "Broken archive"),
        Entry("The program " + root + "/Tool.exe ended with exit code 3.", "Tool"),
        Entry("Service \"Svc\" is not running after its start.", "Svc"),
    };
    // Paths under root lose it, so root + "/Broken.zip is damaged" is read as "Broken.zip is
    // damaged".
    const TRunOutcome outcome = ReadRunOutcome(rows, errors, root);

    // Joining the fields with bars checks them all at once; empty fields leave runs of bars.
    QStringList shown;
    for (const TRowOutcome& row : outcome.Rows)
      shown << QString::fromStdString(row.Module + "|" + StateWords(row.State) + "|" + row.Step +
                                      "|" + row.Message + "|" + row.Address);
    QCOMPARE(shown, (QStringList{
                        "Plain|installed|||",
                        "Viewer (Already to date)|up to date|||",
                        "Kept one|kept|||",
                        "Broken download|failed|download|HTTP/1.1 404 Not Found|http://m/f",
                        "Broken archive|failed|unpacking|Broken.zip is damaged|http://m/f",
                        "Tool|failed|running the set-up program|The program Tool.exe ended with "
                        "exit code 3.|http://m/f",
                        "Svc|failed|installing the service|Service \"Svc\" is not running after "
                        "its start.|http://m/f",
                        "Aborted|cancelled|||",
                        "Never began|cancelled|||",
                        "Running|not finished|||",
                    }));
    // Running, still working, counts toward none of these: 1+1+1+4+2 is nine of the ten rows.
    QCOMPARE(QString::fromStdString(SummaryText(outcome)),
             QStringLiteral("1 installed, 1 up to date, 1 kept, 4 failed, 2 cancelled"));
    // The cancel's note is left out; the rest keep their form, the root taken
    // off their paths (braces escaped in the entry as in the root).
    QCOMPARE(outcome.ListedErrors,
             (std::vector<std::string>{
                 errors[0], Entry("Broken.zip is damaged", "Broken archive"),
                 Entry("The program Tool.exe ended with exit code 3.", "Tool"), errors[4]}));
  }
};

}  // namespace orva::wizard::test

// The moc include is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(orva::wizard::test::RunOutcomeTest)
#include "run_outcome_test.moc"
