// File versions through the system's version resources, on the PE fixtures
// whose expected versions every OS layer shares; the portable PE reader must
// give the same answers on the same files.

#include "os/files.h"
#include "os/os_layer.h"
#include "os/pe_version.h"
#include "tests/os/file_version_cases.h"
#include "tests/win32/win_sandbox.h"

namespace orva::test {
namespace {

class FileVersionTest : public WinSandbox {
 protected:
  static std::string Fixture(const std::string& name) {
    return ProgramFolder() + "pe_fixtures\\" + name;
  }
};

TEST_F(FileVersionTest, ReadsTheFixedFileVersion) {
  for (const auto& c : kFileVersionCases) {
    SCOPED_TRACE(c.file);
    const std::string path = Fixture(c.file);
    ASSERT_TRUE(os::FileExists(path)) << path;
    EXPECT_EQ(os::SystemOs().FileVersion(path), c.expected);
    EXPECT_EQ(os::ReadPeFileVersion(path), c.expected);
  }
}

// Full-size, statically linked programs, with and without a version.
TEST_F(FileVersionTest, ReadsRealPrograms) {
  const FileVersionCase cases[] = {
      {"orva_test_child.exe", "4.3.2.1"},
      {"orva_test_service.exe", ""},
  };
  for (const auto& c : cases) {
    const std::string path = ProgramFolder() + c.file;
    EXPECT_EQ(os::SystemOs().FileVersion(path), c.expected) << path;
    EXPECT_EQ(os::ReadPeFileVersion(path), c.expected) << path;
  }
}

TEST_F(FileVersionTest, NoFileNoVersion) {
  for (const std::string& path : {Path("missing.exe"), Dir(), Path("bad\xff.exe")}) {
    EXPECT_EQ(os::SystemOs().FileVersion(path), "") << path;
  }
}

}  // namespace
}  // namespace orva::test
