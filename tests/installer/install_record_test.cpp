// The record of installed modules: what a run appends reads back as each
// module's last entry, a compacted record says the same, and anything this
// program would not have written is refused with the file's name.
#include "installer/record/install_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "installer/record/record_journal.h"
#include "tests/support/sandbox.h"

namespace orva::test {
namespace {

using record::TEntryKind;
using record::TInstallRecord;
using record::TModuleRecord;
using record::TRecordError;
using record::TRecordJournal;

// Fixture whose RecordPath is the record file directly under the sandbox root.
class InstallRecordTest : public Sandbox {
 protected:
  std::filesystem::path RecordPath() const { return Root() / record::kRecordFileName; }
};

// A completed entry whose three files cover a date-like name, a quoted non-ASCII path inside a
// folder, sizes 12, 0 and 5 and modes 0644, 0755 and 0600, plus one name "orva-" followed by the
// module name; the parse cases below edit its serialized size, mode and "/Desk.dll" path.
TModuleRecord Completed(const std::string& name, const std::string& version) {
  return {name,
          version,
          TEntryKind::Completed,
          {{name + ".dll", 12, 0644, std::string(64, 'a')},
           {"2024-01-01", 0, 0755, std::string(64, 'b')},
           {"help/\"quoted\" ü.txt", 5, 0600, std::string(64, 'c')}},
          {"orva-" + name}};
}

TEST_F(InstallRecordTest, AppendedEntriesReadBackAsEachModulesLastAndSurviveCompaction) {
  std::filesystem::create_directories(Root());
  const os::TRootFolder root(Root().string());
  {
    TRecordJournal journal(root);
    EXPECT_FALSE(journal.Found().Exists());
    journal.Begin({{"Desk", "3.1.5.0"}, {"Reports", "2.0.0.0"}, {"Charts", "1.0.0.0"}});
    journal.Complete(Completed("Desk", "3.1.5.0"));
    journal.Complete(Completed("Charts", "1.0.0.0"));
  }
  // As a kill after these appends would leave it.
  const TInstallRecord appended = TInstallRecord::Read(root);
  // Desk and Charts read back as completed; Reports has only its begun entry, so it is incomplete;
  // Tools was never named, so Find gives nullptr.
  ASSERT_NE(appended.Find("Desk"), nullptr);
  EXPECT_EQ(*appended.Find("Desk"), Completed("Desk", "3.1.5.0"));
  EXPECT_TRUE(appended.Incomplete("Reports"));
  EXPECT_FALSE(appended.Incomplete("Charts"));
  EXPECT_EQ(appended.Find("Tools"), nullptr);

  {
    TRecordJournal journal(root);
    journal.Begin({{"Desk", "3.1.6.0"}});
    journal.Compact();
  }
  const TInstallRecord compacted = TInstallRecord::Read(root);
  // Desk's last entry is now the new begun one, so it is incomplete despite its older completed
  // entry; Reports and Charts keep their state through compaction.
  EXPECT_TRUE(compacted.Incomplete("Desk"));
  EXPECT_TRUE(compacted.Incomplete("Reports"));
  EXPECT_EQ(*compacted.Find("Charts"), Completed("Charts", "1.0.0.0"));
  // One line per module after the header, no temporary left beside it.
  const std::string text = ReadFile(RecordPath());
  // Header plus one line each for Desk, Reports and Charts gives four newlines; a directory count
  // of 1 means only the record file remains.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root()), {}), 1);
}

TEST_F(InstallRecordTest, AnythingThisProgramWouldNotHaveWrittenIsRefusedNamingTheFile) {
  // Each case is text the writer never produces; Parse must throw TRecordError naming the file
  // given as its second argument and the case's phrase.
  const std::string header = record::HeaderLine() + "\n";
  const std::string begun = record::BegunLine("Desk", "1.0") + "\n";
  const std::string completed = record::CompletedLine(Completed("Desk", "1.0"));
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  };
  // The last three cases edit a real completed line: size 12 becomes -12, mode 0644 becomes 0648
  // with a non-octal digit, and "/Desk.dll" loses its leading slash, so stored paths must begin
  // with "/"; the transaction case fails on its unslashed "Desk.dll" the same way.
  const Case cases[] = {
      {"no header", begun, "line 1"},
      {"newer format",
       R"({"format":"orva-install-record","formatVersion":3})"
       "\n",
       "format version 3"},
      {"half an entry", header + begun.substr(0, 20) + "\n", "line 2"},
      {"trailing text", header + completed + " x\n", "line 2"},
      {"unknown kind",
       header + R"({"entry":"finished","module":"Desk","version":"1"})"
                "\n",
       "unknown entry"},
      {"commit mark without a transaction", header + record::CommittedLine() + "\n",
       "without an open transaction"},
      {"transaction inside a transaction",
       header + record::TransactionLine({}) + "\n" + record::TransactionLine({}) + "\n",
       "before the last one ended"},
      {"transaction path outside the root form",
       header + R"({"entry":"transaction","renames":["Desk.dll"],"backups":[],"folders":[],)"
                R"("stop":[],"start":[]})"
                "\n",
       "path"},
      {"unknown member",
       header + R"({"entry":"begun","module":"Desk","version":"1","x":1})"
                "\n",
       "line 2"},
      {"negative size",
       header + std::string(completed).replace(completed.find("\"size\":12"), 9, "\"size\":-12") +
           "\n",
       "size"},
      {"mode not octal",
       header + std::string(completed).replace(completed.find("0644"), 4, "0648") + "\n", "mode"},
      {"path outside the root form",
       header +
           std::string(completed).replace(completed.find("\"/Desk.dll\""), 11, "\"Desk.dll\"") +
           "\n",
       "path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TInstallRecord::Parse(c.text, "/r/.record");
      ADD_FAILURE() << "accepted";
    } catch (const TRecordError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("/r/.record"), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

TEST_F(InstallRecordTest, ATransactionReadsBackUntilItEndsAndARollBackRestoresTheModules) {
  std::filesystem::create_directories(Root());
  const os::TRootFolder root(Root().string());
  const record::TTransaction planned{{"Desk.dll", "help/a b.txt"}, {"Desk.dll"},  {"help"},
                                     {"orva-desk", "orva-x"},      {"orva-desk"}, false};
  {
    TRecordJournal journal(root);
    journal.Begin({{"Desk", "1.0"}});
    journal.Complete(Completed("Desk", "1.0"));
    journal.Compact();
    journal.OpenTransaction(planned, {{"Desk", "2.0"}, {"Charts", "2.0"}});
    // Its entries are what recovery reads: no compaction drops them.
    journal.Compact();
  }
  TInstallRecord open = TInstallRecord::Read(root);
  // The open transaction reads back as planned, Desk counts as incomplete, and BeforeOpen keeps
  // Desk's completed 1.0 entry for a roll back.
  ASSERT_TRUE(open.Open());
  EXPECT_EQ(*open.Open(), planned);
  EXPECT_TRUE(open.Incomplete("Desk"));
  EXPECT_EQ(open.BeforeOpen().at("Desk"), Completed("Desk", "1.0"));

  // Both passes start from the same open transaction: rolled back, Desk returns to 1.0 and Charts,
  // which had no entry before, disappears; finished, both keep the transaction's begun entries and
  // stay incomplete.
  for (const bool rolledBack : {true, false}) {
    SCOPED_TRACE(rolledBack ? "rolled back" : "finished");
    const std::string text = ReadFile(RecordPath());
    {
      TRecordJournal journal(root);
      journal.MarkCommitted();
      EXPECT_TRUE(TInstallRecord::Read(root).Open()->Committed);
      journal.CloseTransaction(rolledBack);
    }
    const TInstallRecord closed = TInstallRecord::Read(root);
    EXPECT_FALSE(closed.Open());
    if (rolledBack) {
      EXPECT_EQ(*closed.Find("Desk"), Completed("Desk", "1.0"));
      EXPECT_EQ(closed.Find("Charts"), nullptr);
    } else {
      EXPECT_TRUE(closed.Incomplete("Desk"));
      EXPECT_TRUE(closed.Incomplete("Charts"));
    }
    // Puts the saved text back so the second pass again finds the transaction open.
    WriteFile(record::kRecordFileName, text);  // the open transaction again
    std::filesystem::rename(Dir() / record::kRecordFileName, RecordPath());
  }
}

TEST_F(InstallRecordTest, AnAppendCutShortCountsAsNotWrittenAndTheNextAppendReplacesIt) {
  std::filesystem::create_directories(Root());
  const os::TRootFolder root(Root().string());
  const std::string whole =
      record::HeaderLine() + "\n" + record::CompletedLine(Completed("Desk", "1.0")) + "\n";
  const std::string cut = record::TransactionLine({{"Desk.dll"}, {}, {}, {}, {}, false});
  // The transaction line is cut after 1 byte, after half its length, or whole but without its
  // newline; each reads as never written, leaving nothing open and Desk completed.
  for (const size_t kept : {size_t{1}, cut.size() / 2, cut.size()}) {
    SCOPED_TRACE(kept);
    WriteFile("cut", whole + cut.substr(0, kept));
    std::filesystem::rename(Dir() / "cut", RecordPath());
    TInstallRecord found = TInstallRecord::Read(root);
    EXPECT_FALSE(found.Open());
    EXPECT_EQ(*found.Find("Desk"), Completed("Desk", "1.0"));
    {
      TRecordJournal journal(root);
      journal.Begin({{"Charts", "2.0"}});
    }
    // The next append overwrites the partial tail, so the file is the earlier whole text plus the
    // new begun line.
    EXPECT_EQ(ReadFile(RecordPath()), whole + record::BegunLine("Charts", "2.0") + "\n");
  }
}

TEST_F(InstallRecordTest, ARecordThatIsNoRegularFileIsAnErrorNotAHang) {
  std::filesystem::create_directories(Root());
  // A FIFO at the record's path must make Read throw rather than block.
  ASSERT_EQ(::mkfifo(RecordPath().c_str(), 0600), 0);
  const os::TRootFolder root(Root().string());
  EXPECT_THROW(TInstallRecord::Read(root), TRecordError);
  std::filesystem::remove(RecordPath());
  // A symlink to a file holding a valid header is refused too, so the record must itself be a
  // regular file.
  std::filesystem::create_symlink(Dir() / "elsewhere", RecordPath());
  WriteFile("elsewhere", record::HeaderLine() + "\n");
  EXPECT_THROW(TInstallRecord::Read(root), TRecordError);
}

}  // namespace
}  // namespace orva::test
