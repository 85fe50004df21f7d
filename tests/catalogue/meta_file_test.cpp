#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue/error.h"
#include "catalogue/meta_manager.h"
#include "tests/support/sandbox.h"

namespace orva {
namespace {

class MetaFileTest : public test::Sandbox {
 protected:
  std::string ErrorOf(const std::string& file) {
    try {
      TMetaManager::GetMetaFromFile(file);
    } catch (const Error& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(MetaFileTest, ReadsACatalogueFile) {
  const auto path = WriteFile("meta.json",
                              "{\r\n  \"modules\": [\r\n    {\"name\": \"Desk\", \"description\": "
                              "\"B\xC3\xBCro\", \"isMain\": true}\r\n  ]\r\n}\r\n");
  const TMeta meta = TMetaManager::GetMetaFromFile(path.string());
  ASSERT_EQ(meta.Modules.size(), 1u);
  EXPECT_EQ(meta.Modules[0].description, "B\xC3\xBCro");
  EXPECT_TRUE(meta.Modules[0].isMain);
}

TEST_F(MetaFileTest, FailuresNameTheFileAndTheReason) {
  const std::string missing = (Dir() / "none.json").string();
  EXPECT_EQ(ErrorOf(missing), "Cannot open file \"" + missing + "\". No such file or directory");

  const std::string folder = Dir().string();
  EXPECT_EQ(ErrorOf(folder), "Cannot read file \"" + folder + "\". Is a directory");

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

}  // namespace
}  // namespace orva
