/*
 * Checks TIniFile on real files in a sandbox folder: case-blind reads that trim and unquote
 * values, writes that change one line or append while keeping the file's line breaks, refusal of
 * text that would read back as other lines, and failed writes that leave the old file whole. Each
 * test writes the file first, opens it through Path() and compares the bytes on disk with
 * ReadFile. Leftovers() shows whether a temporary file stayed behind.
 */
#include "os/profile.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "core/error.h"
#include "tests/support/sandbox.h"

namespace orva::os {
namespace {

namespace fs = std::filesystem;

// The cases below rely on its exact bytes: a key given twice, a section name padded inside its
// brackets, a padded and quoted value, a key found only in a comment, an unbalanced quote and a
// key repeated in another section. Editing it means editing the expected texts of the write test
// too.
const std::string kSample =
    "; settings of the product\n"
    "[General]\n"
    "Name = first \n"
    "Name=second\n"
    "\n"
    "[ DB Settings ]\n"
    "ServerName=db01\\SQL\n"
    "  databasename =  \"Main DB\"  \n"
    "; Enc=commented out\n"
    "Quoted='single'\n"
    "Unbalanced=\"open\n"
    "\n"
    "[Other]\n"
    "ServerName=elsewhere\n";

class Settings : public test::Sandbox {
 protected:
  std::string Path() const { return (Dir() / "ORVA.ini").string(); }
  // Names of the files in the sandbox folder, to see that nothing is left over.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir()))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    // Sorted by bytes, so "ORVA.ini" comes before "not-a-folder", because uppercase letters sort
    // before lowercase ones.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Settings, ReadsValuesLikeTheProfileFunctions) {
  WriteFile("ORVA.ini", kSample);
  const TIniFile ini(Path());
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  // Unbalanced keeps its lone opening quote, while Quoted and databasename lose their matching
  // pairs.
  const Case cases[] = {
      {"DB Settings", "ServerName", "db01\\SQL"},
      {"db settings", "SERVERNAME", "db01\\SQL"},  // names match without regard to case
      {"DB Settings", "DatabaseName", "Main DB"},  // trimmed, quotes stripped
      {"DB Settings", "Quoted", "single"},
      {"DB Settings", "Unbalanced", "\"open"},
      {"DB Settings", "Enc", "(default)"},  // only in a comment
      {"General", "Name", "first"},         // the first of two wins
      {"Other", "ServerName", "elsewhere"},
      {"Missing", "ServerName", "(default)"},
      {"DB Settings", "Missing", "(default)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.expected)
        << c.section << "/" << c.key;
  }
  // A file that does not exist reads as empty, so every key gives the default.
  EXPECT_EQ(TIniFile((Dir() / "absent.ini").string()).ReadString("DB Settings", "ServerName", "d"),
            "d");
}

TEST_F(Settings, WriteChangesOnlyItsOwnLine) {
  struct Case {
    const char* what;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
  };
  // Each expected text is the whole file. A replaced line becomes key=value with the file's own
  // key spelling and no padding. A new key follows the section's last non-blank line. New lines
  // take the file's first break style: CRLF in the fifth case, and LF in the eighth despite its
  // trailing lone CR.
  const std::vector<Case> cases = {
      {"existing key, other case: its line only, key spelling kept", kSample, "db settings",
       "DATABASENAME", "New",
       "; settings of the product\n[General]\nName = first \nName=second\n\n[ DB Settings ]\n"
       "ServerName=db01\\SQL\ndatabasename=New\n; Enc=commented out\nQuoted='single'\n"
       "Unbalanced=\"open\n\n[Other]\nServerName=elsewhere\n"},
      {"missing key: after the section's last line, before the blank line", kSample, "DB Settings",
       "Enc", "1",
       "; settings of the product\n[General]\nName = first \nName=second\n\n[ DB Settings ]\n"
       "ServerName=db01\\SQL\n  databasename =  \"Main DB\"  \n; Enc=commented out\n"
       "Quoted='single'\nUnbalanced=\"open\nEnc=1\n\n[Other]\nServerName=elsewhere\n"},
      {"missing section: appended", "[A]\nx=1", "DB Settings", "ServerName", "srv",
       "[A]\nx=1\n[DB Settings]\nServerName=srv\n"},
      {"empty file", "", "DB Settings", "ServerName", "srv", "[DB Settings]\nServerName=srv\n"},
      {"line breaks of the file kept", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "3",
       "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {"section on the last line without a break", "[A]\nx=1\n[B]", "B", "k", "v",
       "[A]\nx=1\n[B]\nk=v\n"},
      {"a lone CR at the end completed, not kept in the value before it", "[A]\r\n[B]\r\ny=2\r",
       "B", "k", "v", "[A]\r\n[B]\r\ny=2\r\nk=v\r\n"},
      {"a lone CR at the end, new section", "[B]\ny=2\r", "C", "k", "v", "[B]\ny=2\r\n[C]\nk=v\n"},
      {"8-bit bytes kept", "[A]\n\xC0\xC1=\xE9\n", "A", "key", "\xD0\xE9",
       "[A]\n\xC0\xC1=\xE9\nkey=\xD0\xE9\n"},
  };
  for (const auto& c : cases) {
    WriteFile("ORVA.ini", c.before);
    TIniFile ini(Path());
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadFile(Path()), c.after) << c.what;
    EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.value) << c.what;
  }
  // None of the nine writes left a temporary file behind.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"ORVA.ini"});
}

TEST_F(Settings, MissingFileIsCreated) {
  TIniFile ini(Path());
  ini.WriteString("DB Settings", "ServerName", "srv");
  ini.WriteString("DB Settings", "DatabaseName", "db");
  ini.WriteString("DB Settings", "Enc", "0");
  EXPECT_EQ(ReadFile(Path()), "[DB Settings]\nServerName=srv\nDatabaseName=db\nEnc=0\n");
}

TEST_F(Settings, FailedWriteThrowsAndKeepsTheOldFile) {
  // A folder that is a regular file fails for root too.
  WriteFile("not-a-folder", "x");
  // The folder part of this path is a regular file, so no file can be created there.
  TIniFile nowhere((Dir() / "not-a-folder" / "ORVA.ini").string());
  try {
    nowhere.WriteString("DB Settings", "ServerName", "srv");
    ADD_FAILURE() << "no failure reported";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + nowhere.FileName());
  }

  // A write that fails half-way (the file size limit, which binds root as
  // well) leaves the old file as it was and no temporary file behind.
  WriteFile("ORVA.ini", kSample);
  TIniFile ini(Path());
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring it makes
  // the oversized write fail with an error instead, so WriteString can throw.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  rlimit small = limit;
  // 64 bytes is far below the size of kSample, so rewriting the file stops part-way.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(ini.WriteString("DB Settings", "ServerName", "new"), Error);
  // The limit and the handler are put back before any check, so the reads below run without the
  // cap.
  setrlimit(RLIMIT_FSIZE, &limit);
  sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_EQ(ReadFile(Path()), kSample);
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"ORVA.ini", "not-a-folder"}));

  // Text that would turn into other lines when read back is refused too.
  for (const auto& [section, key, value] :
       {std::tuple{"DB Settings", "ServerName", "a\nEnc=1"}, std::tuple{"A]", "k", "v"},
        std::tuple{"DB Settings", "k=v", "v"}, std::tuple{"DB Settings", " ", "v"},
        std::tuple{"DB Settings", "ServerName ", "v"}, std::tuple{" DB Settings", "k", "v"},
        std::tuple{"DB Settings", ";k", "v"}, std::tuple{"DB Settings", "[Other]", "v"},
        std::tuple{"DB Settings", "[k", "]"}}) {
    // Each case would read back as other lines. They are: a line break in the value, a ']' in the
    // section, '=' in the key, blank or padded names, a key starting with ';' or '[', and "[k=]",
    // which starts and ends like a section line.
    EXPECT_THROW(ini.WriteString(section, key, value), Error) << section << "/" << key;
  }
  EXPECT_EQ(ReadFile(Path()), kSample);
}

// A reader never sees a partly written file while writes go on.
TEST_F(Settings, ReadersNeverSeeAHalfWrittenFile) {
  const std::string tail = "[Tail]\nend=1\n";
  WriteFile("ORVA.ini", kSample + tail);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      const std::string text = ReadFile(Path());
      if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail))
        ++bad;
    }
  });
  TIniFile ini(Path());
  for (int i = 0; i < 200; ++i)
    ini.WriteString("DB Settings", "ServerName", std::string(static_cast<size_t>(i) * 50, 'x'));
  // Set only after the last write, then joined, so bad is final when it is checked.
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(ini.ReadString("DB Settings", "ServerName", ""), std::string(199 * 50, 'x'));
}

}  // namespace
}  // namespace orva::os
