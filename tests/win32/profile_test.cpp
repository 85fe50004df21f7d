// Settings files through the system's profile functions.

#include "os/profile.h"

#include "core/error.h"
#include "os/files.h"
#include "tests/win32/win_sandbox.h"

namespace orva::test {
namespace {

using os::TIniFile;

class ProfileTest : public WinSandbox {};

TEST_F(ProfileTest, WritesKeepEverythingElse) {
  const std::string path = WriteFile("ORVA.ini",
                                     "; kept comment\r\n"
                                     "[Other]\r\n"
                                     "A=1\r\n"
                                     "\r\n"
                                     "[DB Settings]\r\n"
                                     "ServerName=old\r\n"
                                     "Keep=yes\r\n");
  TIniFile ini(path);
  ini.WriteString("DB Settings", "ServerName", "new");
  ini.WriteString("db settings", "DatabaseName", "orva");  // the same section
  ini.WriteString("Fresh", "Enc", "1");                    // appended

  // Every write is in the file at once: a second object reads it all back.
  const TIniFile again(path);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } expected[] = {
      {"Other", "A", "1"},
      {"DB Settings", "ServerName", "new"},
      {"DB SETTINGS", "servername", "new"},
      {"DB Settings", "Keep", "yes"},
      {"DB Settings", "DatabaseName", "orva"},
      {"fresh", "ENC", "1"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(again.ReadString(e.section, e.key, "default"), e.value) << e.section << "/" << e.key;
  }
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("; kept comment"), std::string::npos) << text;
  EXPECT_EQ(text.find("[db settings]"), std::string::npos) << "section written twice:\n" << text;
}

TEST_F(ProfileTest, MissingKeySectionOrFileGivesTheDefault) {
  const std::string path = WriteFile("ORVA.ini", "[DB Settings]\r\nServerName=srv\r\n");
  EXPECT_EQ(TIniFile(path).ReadString("DB Settings", "DatabaseName", ""), "");
  EXPECT_EQ(TIniFile(path).ReadString("DB Settings", "DatabaseName", "db"), "db");
  EXPECT_EQ(TIniFile(path).ReadString("Nope", "ServerName", "x"), "x");
  EXPECT_EQ(TIniFile(Path("missing.ini")).ReadString("DB Settings", "ServerName", "y"), "y");
}

TEST_F(ProfileTest, LongValuesComeBackWhole) {
  const std::string path = WriteFile("ORVA.ini", "");
  const std::string value(3000, 'v');
  TIniFile ini(path);
  ini.WriteString("S", "K", value);
  EXPECT_EQ(ini.ReadString("S", "K", ""), value);
}

TEST_F(ProfileTest, EmptyFileIsWrittenAsPlainText) {
  const std::string path = WriteFile("ORVA.ini", "");
  TIniFile(path).WriteString("DB Settings", "ServerName", "srv");
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("[DB Settings]"), std::string::npos) << text;
  EXPECT_NE(text.find("ServerName=srv"), std::string::npos) << text;
}

// A file in a missing folder: the profile functions make no folders. (A file
// with the read-only attribute is refused by Windows, but Wine running as
// root writes it, so it cannot serve here.)
TEST_F(ProfileTest, UnwritableFileIsReported) {
  const std::string path = Path("no such folder\\ORVA.ini");
  try {
    TIniFile(path).WriteString("DB Settings", "ServerName", "srv");
    FAIL() << "no error for " << path;
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  EXPECT_FALSE(os::FileExists(path));
}

}  // namespace
}  // namespace orva::test
