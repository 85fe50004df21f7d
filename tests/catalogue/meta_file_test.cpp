#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue/meta_manager.h"
#include "core/error.h"
#include "tests/support/sandbox.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orva {
namespace {

class MetaFileTest : public test::Sandbox {
 protected:
  std::string ErrorOf(const std::string& file, std::uint64_t limit = kDefaultCatalogueLimit) {
    try {
      TMetaManager::GetMetaFromFile(file, limit);
    } catch (const Error& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// The file is 8-bit text in the system code page: UTF-8 on POSIX, the ANSI
// code page on Windows (tested where that is 1252, as under Wine's default).
#ifdef _WIN32
constexpr const char* kBuero = "B\xFCro";
#else
constexpr const char* kBuero = "B\xC3\xBCro";
#endif

TEST_F(MetaFileTest, ReadsACatalogueFile) {
#ifdef _WIN32
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is not 1252";
#endif
  const auto path =
      WriteFile("meta.json", std::string("{\r\n  \"modules\": [\r\n    {\"name\": \"Desk\", "
                                         "\"description\": \"") +
                                 kBuero + "\", \"isMain\": true}\r\n  ]\r\n}\r\n");
  const TMeta meta = TMetaManager::GetMetaFromFile(path.string());
  ASSERT_EQ(meta.Modules.size(), 1u);
  EXPECT_EQ(meta.Modules[0].description, "B\xC3\xBCro");
  EXPECT_TRUE(meta.Modules[0].isMain);
}

TEST_F(MetaFileTest, FailuresNameTheFileAndTheReason) {
  const std::string missing = (Dir() / "none.json").string();
  EXPECT_EQ(ErrorOf(missing), "Cannot open file \"" + missing + "\". No such file or directory");

  const std::string folder = Dir().string();
#ifdef _WIN32
  // Windows refuses to open a folder as a file.
  EXPECT_EQ(ErrorOf(folder), "Cannot open file \"" + folder + "\". Permission denied");
#else
  EXPECT_EQ(ErrorOf(folder), "Cannot read file \"" + folder + "\". Is a directory");
#endif

  const std::string empty = WriteFile("empty.json", "").string();
  EXPECT_EQ(ErrorOf(empty), "The catalogue file \"" + empty + "\" is empty");

  // Unlike an empty text, blanks are no catalogue; nor is a byte-order mark.
  EXPECT_EQ(ErrorOf(WriteFile("blank.json", " \n").string()),
            "No JSON value found. (Line: 2 Col: 1)");
  EXPECT_EQ(ErrorOf(WriteFile("bom.json", "\xEF\xBB\xBF{}").string()),
            "No JSON value found. (Line: 1 Col: 1)");
  EXPECT_EQ(ErrorOf(WriteFile("bad.json", "{\"modules\": [\n  {\"isMain\": \"yes\"}\n]}").string()),
            "Invalid class typecast");
}

// Hostile catalogues end with a clear error instead of taking the memory
// of the machine.
TEST_F(MetaFileTest, OversizedEndlessAndOverfullCataloguesAreRefused) {
  const std::string tooLarge = "is larger than the limit of 1 MiB";
  std::string text = "{}";
  text.resize((1 << 20) + 1, ' ');
  EXPECT_NE(ErrorOf(WriteFile("large.json", text).string(), 1 << 20).find(tooLarge),
            std::string::npos);
  text.pop_back();
  EXPECT_EQ(ErrorOf(WriteFile("exact.json", text).string(), 1 << 20), "(no error)");
#ifndef _WIN32
  EXPECT_EQ(ErrorOf("/dev/zero", 1 << 20),
            "The catalogue file \"/dev/zero\" " + tooLarge +
                " (MaxCatalogueMiB in the deployment file's [Network] "
                "section)");
#endif

  // A million empty entries in 3 MB would each become a whole module record.
  std::string overfull = R"({"modules": [)";
  for (int i = 0; i < 1000000; ++i) overfull += "{},";
  overfull += "]}";
  EXPECT_NE(ErrorOf(WriteFile("overfull.json", overfull).string()).find("too many values"),
            std::string::npos);
}

}  // namespace
}  // namespace orva
