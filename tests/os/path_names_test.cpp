// Path pieces work on the text alone: the same cases hold on every platform.
#include <gtest/gtest.h>

#include "os/files.h"

namespace orva::os {
namespace {

// ExtractFileName, ExtractFileExt and ExtractFilePath treat both '\' and '/' as separators, and a
// drive colon as the end of the folder.
TEST(PathPieces, SplitsOnEitherSeparatorAndTheDrive) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;
    const char* folder;
  };
  // The extension starts at the last dot of the name, so ".hidden" is all extension and "name."
  // gives "."; a trailing separator gives an empty name; "C:file.txt" has the folder "C:".
  const Case cases[] = {
      {"C:\\ORVA\\ORVA.ini", "ORVA.ini", ".ini", "C:\\ORVA\\"},
      {"/opt/orva/module.tar.gz", "module.tar.gz", ".gz", "/opt/orva/"},
      {"C:/ORVA/sub/archive.tar.zip", "archive.tar.zip", ".zip", "C:/ORVA/sub/"},
      {"mixed\\dir/file.dll", "file.dll", ".dll", "mixed\\dir/"},
      {"C:\\ORVA/mixed\\file", "file", "", "C:\\ORVA/mixed\\"},
      {"C:file.txt", "file.txt", ".txt", "C:"},
      {"dir.d/noext", "noext", "", "dir.d/"},
      {"C:\\dir.d\\noext", "noext", "", "C:\\dir.d\\"},
      {"plain.txt", "plain.txt", ".txt", ""},
      {"trailing/", "", "", "trailing/"},
      {"C:\\ORVA\\", "", "", "C:\\ORVA\\"},
      {".hidden", ".hidden", ".hidden", ""},
      {"name.", "name.", ".", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // Tags every failure with the path being tested.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    EXPECT_EQ(ExtractFilePath(c.path), c.folder);
  }
}

}  // namespace
}  // namespace orva::os
