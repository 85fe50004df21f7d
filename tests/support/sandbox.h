// Gives each test its own folder, with an install root and a temporary folder
// inside it (TMPDIR points there), removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orva::test {

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& Dir() const { return dir_; }
  std::filesystem::path Root() const { return dir_ / "root"; }
  std::filesystem::path Temp() const { return dir_ / "tmp"; }

  // Writes `content` to `relative` inside the sandbox and returns the path.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;
  static std::string ReadFile(const std::filesystem::path& path);

 private:
  std::filesystem::path dir_;
  std::string savedTmpdir_;
  bool hadTmpdir_ = false;
};

}  // namespace orva::test
