/*
 * Tests how TMetaHelper fills a main-module picker and an optional-module check list, and how it
 * enumerates modules, against small fakes of the two picker interfaces. Each fake records every
 * AddEntry call as an Entry and starts out holding one stale entry, so a fill that does not call
 * Clear first is caught. One catalogue of eight modules mixes the isMain, required and hidden
 * flags, repeats a description and includes an empty one. The expected lists show that entries are
 * keyed by the module's position in Modules, with gaps where hidden modules are skipped.
 */
#include "catalogue/meta_helper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orva {
namespace {

struct MainPicker : IMainModulePicker {
  struct Entry {
    std::string description;
    int value, tag;
    bool operator==(const Entry&) const = default;
  };
  // The stale entry only goes away if the helper calls Clear before adding entries.
  std::vector<Entry> entries{{"stale", 9, 9}};
  void Clear() override { entries.clear(); }
  void AddEntry(const std::string& d, int v, int t) override { entries.push_back({d, v, t}); }
};

struct CheckList : IModuleCheckList {
  struct Entry {
    std::string text;
    int tag;
    bool ticked, enabled;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries{{"stale", 9, true, false}};
  void Clear() override { entries.clear(); }
  void AddEntry(const std::string& t, int tag, bool ticked, bool enabled) override {
    entries.push_back({t, tag, ticked, enabled});
  }
};

TModuleInfo Module(std::string description, bool isMain, bool required, bool hidden) {
  TModuleInfo m;
  m.description = std::move(description);
  m.isMain = isMain;
  m.required = required;
  m.hidden = hidden;
  return m;
}

TMeta Catalogue() {
  TMeta meta;
  // Positions 0 to 7. A (0) and F (5) are hidden. B (1) and E (4) are main modules. The rest are
  // optional, and D's required flag makes its check-list entry ticked and disabled.
  meta.Modules = {Module("A", false, false, true),  Module("B", true, false, false),
                  Module("C", false, false, false), Module("D", false, true, false),
                  Module("E", true, true, false),   Module("F", false, true, true),
                  Module("C", false, false, false), Module("", false, false, false)};
  // Never visited by the pickers.
  meta.Services = {Module("S", true, true, false)};
  meta.Viewers = {Module("V", false, false, false)};
  return meta;
}

TEST(MetaHelperTest, PickersListVisibleModulesByTheirPosition) {
  const TMeta meta = Catalogue();
  MainPicker main;
  CheckList optional;
  // Filling twice into the same fakes must give the same lists, so every fill starts with Clear.
  for (int pass = 0; pass < 2; ++pass) {  // a second fill rebuilds, never appends
    TMetaHelper(meta).GetMainModules(main);
    TMetaHelper(meta).GetModules(optional);
    // For the main picker, both value and tag are the module's position: B is at 1 and E at 4. E
    // is required, yet it appears only here and not in the optional list.
    EXPECT_EQ(main.entries, (std::vector<MainPicker::Entry>{{"B", 1, 1}, {"E", 4, 4}}));
    // The repeated C (positions 2 and 6) and the empty description (7) are each listed, so there
    // is no de-duplication or filtering by text.
    EXPECT_EQ(optional.entries, (std::vector<CheckList::Entry>{{"C", 2, false, true},
                                                               {"D", 3, true, false},
                                                               {"C", 6, false, true},
                                                               {"", 7, false, true}}));
  }
}

TEST(MetaHelperTest, EnumerationSkipsHiddenWithoutRenumbering) {
  const TMeta meta = Catalogue();
  std::vector<int> positions;
  // The callback gets the position and a pointer into the catalogue's own Modules vector, not a
  // copy.
  TMetaHelper(meta).EnumerateModules([&](int I, PModuleInfo Info) {
    EXPECT_EQ(Info, &meta.Modules[static_cast<std::size_t>(I)]);
    positions.push_back(I);
  });
  // Hidden positions 0 and 5 are skipped while the others keep their original numbers.
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4, 6, 7}));
  // A null callback is accepted without error. An exception thrown by the callback reaches the
  // caller unchanged.
  EXPECT_NO_THROW(TMetaHelper(meta).EnumerateModules(nullptr));
  EXPECT_THROW(TMetaHelper(meta).EnumerateModules(
                   [](int, PModuleInfo) { throw std::runtime_error("from the callback"); }),
               std::runtime_error);
}

TEST(MetaHelperTest, EmptyCatalogueEmptiesBothPickers) {
  MainPicker main;
  CheckList optional;
  // An empty catalogue still clears the stale entries.
  TMetaHelper(TMeta{}).GetMainModules(main);
  TMetaHelper(TMeta{}).GetModules(optional);
  EXPECT_TRUE(main.entries.empty());
  EXPECT_TRUE(optional.entries.empty());
}

}  // namespace
}  // namespace orva
