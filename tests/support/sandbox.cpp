/*
 * Creates a fresh folder for each test under the system temporary directory in SetUp and points
 * TMPDIR at its tmp subfolder. TearDown restores TMPDIR to its earlier value, or unsets it if it
 * had none, then deletes the folder.
 */
#include "tests/support/sandbox.h"

#include <cstdlib>

namespace orva::test {

void Sandbox::SetUp() {
  std::string base = (std::filesystem::temp_directory_path() / "orva-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates a folder with a unique name. FAIL returns
  // from SetUp, so no subfolders are made and TMPDIR is left unchanged.
  if (mkdtemp(base.data()) == nullptr) FAIL() << "cannot create sandbox folder";
  dir_ = base;
  std::filesystem::create_directories(Root());
  std::filesystem::create_directories(Temp());
  if (const char* t = std::getenv("TMPDIR")) {
    hadTmpdir_ = true;
    savedTmpdir_ = t;
  }
  setenv("TMPDIR", Temp().c_str(), 1);
}

void Sandbox::TearDown() {
  if (hadTmpdir_)
    setenv("TMPDIR", savedTmpdir_.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace orva::test
