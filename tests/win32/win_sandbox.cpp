/*
 * Gives each test a fresh folder by asking the OS layer for a unique temporary file, deleting it
 * and creating "<name>.d", then clears attributes and removes the whole tree after the test. Paths
 * stay UTF-8 strings and become wide std::filesystem paths only at each file-system call, through
 * Native.
 */
#include "tests/win32/win_sandbox.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/files.h"
#include "os/win32/wide_text.h"

namespace orva::test {
namespace {

// Widening first keeps non-ASCII names such as "wörk dir" intact for the wide file-system calls.
std::filesystem::path Native(const std::string& utf8) {
  return std::filesystem::path(os::win32::Widen(utf8));
}

}  // namespace

void WinSandbox::SetUp() {
  // A unique name from the temporary-file service, turned into a folder.
  const std::string unique = os::CreateTempFile();
  // The file only reserves a unique name; the folder uses that name with ".d" added.
  ASSERT_TRUE(os::DeleteFile(unique));
  dir_ = unique + ".d";
  std::filesystem::create_directories(Native(dir_));
}

void WinSandbox::TearDown() {
  // If SetUp stopped at its assertion, dir_ is still empty and there is nothing to remove.
  if (dir_.empty()) return;
  // Passing an error code keeps a failed iteration or removal from throwing during teardown.
  std::error_code ec;
  // Tests may leave read-only files behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(Native(dir_), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(Native(dir_), ec);
}

std::string WinSandbox::Path(const std::string& relative) const { return dir_ + "\\" + relative; }

std::string WinSandbox::WriteFile(const std::string& relative, const std::string& content) const {
  const std::string path = Path(relative);
  std::filesystem::create_directories(Native(path).parent_path());
  std::ofstream out(Native(path), std::ios::binary);
  out << content;
  return path;
}

std::string WinSandbox::ReadFile(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string WinSandbox::ProgramFolder() {
  wchar_t self[MAX_PATH] = {};
  // The returned length excludes the terminator, so the view holds exactly the executable's full
  // path before its file name is cut off.
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return os::ExtractFilePath(os::win32::Narrow(std::wstring_view(self, length)));
}

}  // namespace orva::test
