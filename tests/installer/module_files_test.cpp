#include "installer/module_files.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

TEST(ModuleFilesTest, ExtensionByModuleType) {
  const std::pair<const char*, const char*> cases[] = {
      {"module", ".dll"},      {"DLL", ".dll"},      {" Exe ", ".exe"},     {"viewer", ".exe"},
      {"installer", ".exe"},   {"Service", ".exe"},  {"database", ".fdb"},  {"", ".unknown"},
      {"library", ".unknown"}, {"e xe", ".unknown"}, {"\texe\r\n", ".exe"},
  };
  for (const auto& [type, ext] : cases) {
    TModuleInfo m;
    m.moduleType = type;
    EXPECT_EQ(ModuleFileExtension(m), ext) << '"' << type << '"';
  }
}

TEST(ModuleFilesTest, InstalledFileNameOnlyForPlainNames) {
  TModuleInfo m;
  m.moduleType = "service";
  m.name = " Svc";  // not trimmed
  EXPECT_EQ(ModuleFileName("/opt/orva", m), "/opt/orva/ Svc.exe");
  for (const char* bad : {"a/b", "a\\b", "c:x", ".", ".."}) {
    m.name = bad;
    EXPECT_EQ(ModuleFileName("/opt/orva", m), "") << bad;
  }
}

TEST(ModuleFilesTest, SavedFileNameRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://host/dir/setup.exe", "setup.exe"},
      {"https://host/files/pack.ZIP", "pack.ZIP"},
      {"http://host/files/pack.zip?v=2", "pack.zip?v=2"},
      {"http://host:8080", "8080"},
      {"http://host/dir/", ""},
      {"http://host/dir/..", ".."},
      {"abc", "a"},
      {"a", "a"},
      {"", ""},
  };
  for (const auto& [url, saved] : cases) EXPECT_EQ(SavedFileNameOf(url), saved) << url;
}

}  // namespace
}  // namespace orva
