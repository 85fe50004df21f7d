// The layout's index: where each address's copy goes, and an index that
// would send a lookup outside its folder.
#include "installer/layout/layout_index.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "tests/support/sandbox.h"

namespace orva::layout {
namespace {

TEST(LayoutPath, EveryAddressStaysInsideTheFilesFolder) {
  struct Case {
    const char* url;
    const char* path;
  };
  const Case cases[] = {
      {"https://Mirror.Example/orva/files/Desk.zip", "files/mirror.example/orva/files/Desk.zip"},
      {"http://127.0.0.1:8080/a/b.dll", "files/127.0.0.1_8080/a/b.dll"},
      {"https://user:secret@host/x.exe", "files/host/x.exe"},
      {"http://host/../../etc/passwd", "files/host/_../_../etc/passwd"},
      {"http://host/./a//b", "files/host/_./a/b"},
      {"http://host/pack.zip?v=2#top", "files/host/pack.zip_v_2"},
      {"http://host", "files/host/_index"},
      {"http://host/dir/", "files/host/dir"},
      {"http://host/a%2F..%5Cb/c d", "files/host/a%2F..%5Cb/c_d"},
  };
  for (const Case& c : cases) EXPECT_EQ(LayoutPathFor(c.url), c.path) << c.url;
  EXPECT_THROW(LayoutPathFor("no-scheme/file"), Error);
  EXPECT_THROW(LayoutPathFor("http:///file"), Error);
}

using LayoutIndexTest = test::Sandbox;

TEST_F(LayoutIndexTest, SavedIndexReadsBackAndRefusesPathsOutsideTheFolder) {
  TLayout layout;
  layout.Folder = Dir().string();
  layout.Mirror = "http://m";
  layout.CatalogueUrl = "http://m/download/orvadll/meta.json";
  layout.Files[layout.CatalogueUrl] = {"files/m/download/orvadll/meta.json", 12, "\"e\"", "", ""};
  layout.Files["http://m/a.dll"] = {"files/m/a.dll", 3, "", "Tue, 15 Dec 2026 10:00:00 GMT",
                                    std::string(64, 'a')};
  SaveLayout(layout);
  ASSERT_TRUE(IsLayoutFolder(Dir().string()));
  const TLayout back = LoadLayout(Dir().string());
  EXPECT_EQ(back.CatalogueUrl, layout.CatalogueUrl);
  ASSERT_NE(back.Find("http://m/a.dll"), nullptr);
  EXPECT_EQ(back.Find("http://m/a.dll")->Size, 3);
  EXPECT_EQ(back.Find("http://m/a.dll")->LastModified, "Tue, 15 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(back.Find("http://m/a.dll")->Sha256, std::string(64, 'a'));
  EXPECT_EQ(back.Find("http://m/b.dll"), nullptr);

  for (const char* hostile : {"../outside", "/etc/passwd", "files/../../x", "files\\..\\x"}) {
    layout.Files["http://m/a.dll"].Path = hostile;
    SaveLayout(layout);
    EXPECT_THROW(LoadLayout(Dir().string()), Error) << hostile;
  }
}

}  // namespace
}  // namespace orva::layout
