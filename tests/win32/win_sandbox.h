// Gives each Windows test its own folder inside the system's temporary
// folder, removed when the test ends, and finds the helper programs built
// beside the test executable. Paths are UTF-8 with "\" separators, as the OS
// layer takes them.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace orva::test {

class WinSandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& Dir() const { return dir_; }
  // `relative` inside the sandbox folder.
  std::string Path(const std::string& relative) const;
  // Writes `content` to `relative` (its folders are made) and returns the path.
  std::string WriteFile(const std::string& relative, const std::string& content) const;
  static std::string ReadFile(const std::string& path);

  // The folder of the running test executable, with a trailing "\".
  static std::string ProgramFolder();

 private:
  std::string dir_;
};

}  // namespace orva::test
