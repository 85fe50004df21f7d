#include "installer/module_files.h"

#include <gtest/gtest.h>

#include "installer/description.h"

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

TEST(DescriptionTest, TemplateFilledUnescaped) {
  EXPECT_EQ(DESCRIPTION_TEMPLATE.size(), 260u);
  const std::string rtf = FormatDescription("Core {x}\\y", "(Already installed)");
  EXPECT_EQ(rtf,
            "{\\rtf1\\ansi\\ansicpg1254\\deff0\\deflang1055{\\fonttbl{\\f0\\fnil\\fcharset162 "
            "Tahoma;}{\\f1\\fnil\\fcharset0 Tahoma;}}{\\colortbl ;\\red247\\green150\\blue70;}"
            "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\\pard\\sa200\\sl276\\slmult1"
            "\\f0\\fs16 Core {x}\\y \\cf1\\b (Already installed)\\lang1033\\f1\\par}");
}

}  // namespace
}  // namespace orva
