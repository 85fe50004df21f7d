// The Windows build of the shared sandbox fixture (tests/support/sandbox.h):
// a fresh folder inside the system's temporary folder, with TMP (which
// GetTempPathW reads first) pointing into it while the test runs.
#include <windows.h>

#include <cstdlib>

#include "tests/support/sandbox.h"

namespace orva::test {
void Sandbox::SetUp() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned attempt = 0;; ++attempt) {
    dir_ = base / ("orva-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
    if (std::filesystem::create_directory(dir_)) break;
    if (attempt == 100) FAIL() << "cannot create sandbox folder";
  }
  std::filesystem::create_directories(Root());
  std::filesystem::create_directories(Temp());
  if (const char* t = std::getenv("TMP")) {
    hadTmpdir_ = true;
    savedTmpdir_ = t;
  }
  _putenv_s("TMP", Temp().string().c_str());
}

void Sandbox::TearDown() {
  _putenv_s("TMP", hadTmpdir_ ? savedTmpdir_.c_str() : "");
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace orva::test
