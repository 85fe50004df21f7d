// The per-root record of the last accepted catalogue signing times.
#include "installer/catalogue_state.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "tests/support/sandbox.h"

namespace orva {
namespace {

class CatalogueStateTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    std::filesystem::create_directories(Root());
  }
  std::string root() const { return Root().string(); }
};

TEST_F(CatalogueStateTest, KeepsTheLatestTimePerMirrorWithoutCredentials) {
  const std::string a = "https://user:secret@mirror-a.example/base/download/orvadll/meta.json";
  const std::string b = "https://mirror-b.example/download/orvadll/meta.json";
  EXPECT_EQ(LastAcceptedCatalogue(root(), a), std::nullopt);

  RecordAcceptedCatalogue(root(), a, 200);
  RecordAcceptedCatalogue(root(), b, 50);
  RecordAcceptedCatalogue(root(), a, 100);  // never goes back
  EXPECT_EQ(LastAcceptedCatalogue(root(), a), 200);
  EXPECT_EQ(LastAcceptedCatalogue(root(), b), 50);
  // The same mirror reached with other credentials is the same mirror.
  EXPECT_EQ(LastAcceptedCatalogue(
                root(), "https://other:pw@mirror-a.example/base/download/orvadll/meta.json"),
            200);
  RecordAcceptedCatalogue(root(), b, 60);
  EXPECT_EQ(LastAcceptedCatalogue(root(), b), 60);

  const std::string text = ReadFile(CatalogueStateFile(root()));
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_NE(text.find("200 https://mirror-a.example/base/download/orvadll/meta.json\n"),
            std::string::npos)
      << text;
  // Replaced whole: no temporary files stay behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Root())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(CatalogueStateTest, ADamagedOrUnreadableFileIsAnErrorNotAnEmptyRecord) {
  const std::string file = CatalogueStateFile(root());
  for (const char* damaged :
       {"12x https://m\n", "https://m\n", "12\n", "12 \n", " 12 https://m\n"}) {
    WriteFile("root/catalogue.state", damaged);
    try {
      LastAcceptedCatalogue(root(), "https://m");
      ADD_FAILURE() << "accepted " << damaged;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("is damaged (line 1)"), std::string::npos) << e.what();
    }
  }
  // A link in its place is not followed.
  std::filesystem::remove(file);
  WriteFile("elsewhere", "999 https://m\n");
  std::filesystem::create_symlink(Dir() / "elsewhere", file);
  EXPECT_THROW(LastAcceptedCatalogue(root(), "https://m"), Error);
}

}  // namespace
}  // namespace orva
