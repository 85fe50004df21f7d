// The per-root record of the last accepted catalogue signing times, by
// signing key id and channel.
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

constexpr const char* kKeyA = "B168D735A1A4F410";
constexpr const char* kKeyB = "0123456789ABCDEF";

TEST_F(CatalogueStateTest, KeepsTheLatestTimePerKeyAndChannel) {
  const std::string a = kKeyA;
  const std::string aStable = a + " channel:stable";
  const std::string b = kKeyB;
  EXPECT_EQ(LastAcceptedCatalogue(root(), a), std::nullopt);

  RecordAcceptedCatalogue(root(), a, 200);
  RecordAcceptedCatalogue(root(), b, 50);
  RecordAcceptedCatalogue(root(), a, 100);  // never goes back
  RecordAcceptedCatalogue(root(), aStable, 70);
  EXPECT_EQ(LastAcceptedCatalogue(root(), a), 200);
  EXPECT_EQ(LastAcceptedCatalogue(root(), b), 50);
  EXPECT_EQ(LastAcceptedCatalogue(root(), aStable), 70) << "a channel has its own history";
  EXPECT_EQ(LastAcceptedCatalogue(root(), a + " channel:beta"), std::nullopt);
  RecordAcceptedCatalogue(root(), b, 60);
  EXPECT_EQ(LastAcceptedCatalogue(root(), b), 60);

  EXPECT_EQ(ReadFile(CatalogueStateFile(root())),
            "orva-catalogue-state 2\n60 0123456789ABCDEF\n200 B168D735A1A4F410\n"
            "70 B168D735A1A4F410 channel:stable\n");
  // Replaced whole: no temporary files stay behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Root())) ++files;
  EXPECT_EQ(files, 1u);
}

// Whatever reaches the state as a key is a key id and a channel name, never
// a line of its own: an address from an unsigned layout index with a line
// break in it is refused, and nothing is written.
TEST_F(CatalogueStateTest, AnythingButAStateKeyIsRefused) {
  for (const std::string& bad :
       {std::string("https://m/download/orvadll/meta.json"),
        std::string("https://m/x\n4102444800 ") + kKeyA, std::string(kKeyA) + "\n",
        std::string(kKeyA) + " channel:a\x1b[2J", std::string(kKeyA) + " channel:\xc2\x9b"}) {
    EXPECT_THROW(RecordAcceptedCatalogue(root(), bad, 4102444800), Error) << bad;
    EXPECT_THROW(LastAcceptedCatalogue(root(), bad), Error) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(CatalogueStateFile(root())));
}

TEST_F(CatalogueStateTest, ADamagedOrUnreadableFileIsAnErrorNotAnEmptyRecord) {
  const std::string file = CatalogueStateFile(root());
  const std::string h = "orva-catalogue-state 2\n";
  const std::vector<std::pair<std::string, int>> damaged = {
      {"12x https://m\n", 1},
      {"https://m\n", 1},
      {"", 1},
      {"orva-catalogue-state 2", 1},  // no line end
      {"orva-catalogue-state 3\n", 1},
      {"orva-catalogue-state 2\r\n", 1},
      {h + "12\n", 2},
      {h + "12 \n", 2},
      {h + " 12 " + kKeyA + "\n", 2},
      {h + "12x " + kKeyA + "\n", 2},
      {h + "012 " + kKeyA + "\n", 2},
      {h + "+12 " + kKeyA + "\n", 2},
      {h + "-12 " + kKeyA + "\n", 2},
      {h + "99999999999999999999 " + kKeyA + "\n", 2},
      {h + "12  " + kKeyA + "\n", 2},
      {h + "12 " + kKeyA + "\r\n", 2},
      {h + "12 " + std::string(kKeyA), 2},
      {h + "12 https://m/download/orvadll/meta.json\n", 2},
      {h + "12 " + kKeyA + " channel:a b\n", 2},
      {h + "12 " + kKeyA + "\n13 " + kKeyA + "\n", 3},  // the same key twice
      {h + "12 " + kKeyA + "\n\n", 3},
      {h + "# note\n", 2},
  };
  for (const auto& [text, line] : damaged) {
    WriteFile("root/catalogue.state", text);
    try {
      LastAcceptedCatalogue(root(), kKeyA);
      ADD_FAILURE() << "accepted " << text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("is damaged (line " + std::to_string(line) + ")"),
                std::string::npos)
          << e.what();
    }
  }
  // A link in its place is not followed.
  std::filesystem::remove(file);
  WriteFile("elsewhere", h + "999 " + kKeyA + "\n");
  std::filesystem::create_symlink(Dir() / "elsewhere", file);
  EXPECT_THROW(LastAcceptedCatalogue(root(), kKeyA), Error);
}

// A root kept its state by catalogue address before: those entries were
// chosen by nothing a signature covers, so they count for nothing, and the
// next catalogue accepted writes the file anew.
TEST_F(CatalogueStateTest, AFileOfTheEarlierFormHoldsNoKey) {
  WriteFile("root/catalogue.state",
            "# Signing times of the catalogues last accepted for this install root, one per "
            "mirror.\n4102444800 https://m/download/orvadll/meta.json\n");
  EXPECT_EQ(LastAcceptedCatalogue(root(), kKeyA), std::nullopt);
  RecordAcceptedCatalogue(root(), kKeyA, 100);
  EXPECT_EQ(ReadFile(CatalogueStateFile(root())),
            std::string("orva-catalogue-state 2\n100 ") + kKeyA + "\n");
}

}  // namespace
}  // namespace orva
