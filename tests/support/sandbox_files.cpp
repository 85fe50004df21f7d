// The sandbox's file helpers, the same on every platform.
#include <fstream>
#include <sstream>

#include "tests/support/sandbox.h"

namespace orva::test {

// Joins the relative path under the sandbox folder and creates any missing parent folders. A write
// error is not reported; only the path is returned.
std::filesystem::path Sandbox::WriteFile(const std::string& relative,
                                         const std::string& content) const {
  auto path = dir_ / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

// Reads the whole file as bytes; a missing or unreadable file gives an empty string.
std::string Sandbox::ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace orva::test
