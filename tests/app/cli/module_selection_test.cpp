// The command line's module selection, in process: names on the command line
// become the engine's selection in picker order, and every name that cannot
// be chosen is a usage error that says why.
#include "app/cli/module_selection.h"

#include <gtest/gtest.h>

#include "app/cli/deployment_options.h"
#include "tests/support/sandbox.h"

namespace orva::cli {
namespace {

// Main modules get type "exe" and the others "dll"; required and hidden default to false.
TModuleInfo Module(const std::string& name, bool isMain, bool required = false,
                   bool hidden = false) {
  TModuleInfo module;
  module.name = name;
  module.moduleType = isMain ? "exe" : "dll";
  module.isMain = isMain;
  module.required = required;
  module.hidden = hidden;
  return module;
}

// Positions matter because expected selections are indexes: Charts 0, Desk 1 (main), Reports 2
// (required), Back 3 (main), Tools 4 (hidden), Audit 5.
TMeta Catalogue() {
  TMeta meta;
  meta.Modules = {Module("Charts", false),
                  Module("Desk", true),
                  Module("Reports", false, true),
                  Module("Back", true),
                  Module("Tools", false, false, true),
                  Module("Audit", false)};
  return meta;
}

struct SelectionCase {
  const char* name;
  std::string main;
  std::vector<std::string> modules;
  // The test picks its branch by error alone, and selection is compared only when error is empty.
  std::vector<int> selection;  // indexes into Modules; empty: refused
  std::string error;           // part of the usage error
};

class SelectionTest : public test::Sandbox, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, NamesBecomeTheEnginesSelection) {
  const SelectionCase& c = GetParam();
  const TMeta meta = Catalogue();
  if (c.error.empty()) {
    EXPECT_EQ(ResolveSelection(meta, Root().string(), c.main, c.modules), c.selection);
    return;
  }
  try {
    ResolveSelection(meta, Root().string(), c.main, c.modules);
    // Reached only when nothing was thrown; an exception of a type other than UsageError escapes
    // and fails the test too.
    FAIL() << "accepted";
  } catch (const UsageError& e) {
    // A substring match, so each case fixes only the part of the message it lists.
    EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
  }
}

// Selections list the main module first, then the chosen and required optional ones in catalogue
// order. For example, Back with Audit, Charts, Audit gives 3, then 0, 2, 5, with Audit only once.
const SelectionCase kCases[] = {
    {"MainAloneBringsTheRequiredOnes", "Desk", {}, {1, 2}, ""},
    {"OptionalInPickerOrderOnceEach", "Back", {"Audit", "Charts", "Audit"}, {3, 0, 2, 5}, ""},
    {"NamingARequiredOneAddsNothing", "Desk", {"Reports"}, {1, 2}, ""},
    {"UnknownName", "Desk", {"Nope"}, {}, "no module named \"Nope\""},
    {"HiddenName", "Desk", {"Tools"}, {}, "\"Tools\" is hidden"},
    {"OptionalGivenAsMain", "Charts", {}, {}, "\"Charts\" is not a main module"},
    {"MainGivenAsOptional", "Desk", {"Back"}, {}, "\"Back\" is a main module"},
    {"LetterCaseIsIgnored", "desk", {"aUDIT"}, {1, 2, 5}, ""},
    {"HiddenInAnyCase", "Desk", {"tools"}, {}, "\"tools\" is hidden"},
    {"NearMissIsNamed", "Dsek", {}, {}, "no module named \"Dsek\"; did you mean \"Desk\"?"},
    {"NearMissInAnyCase", "Desk", {"CHRATS"}, {}, "did you mean \"Charts\"?"},
    {"FarMissNamesNothing", "Desk", {"Inventory"}, {}, "\"Inventory\" (orva-install list"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SelectionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, TheInstalledMainModuleCannotBeChanged) {
  // With root/Back.exe written, Back is accepted as main (3, then the required 2), and naming Desk
  // instead throws.
  WriteFile("root/Back.exe", "installed");
  const TMeta meta = Catalogue();
  EXPECT_EQ(ResolveSelection(meta, Root().string(), "Back", {}), (std::vector<int>{3, 2}));
  EXPECT_THROW(ResolveSelection(meta, Root().string(), "Desk", {}), UsageError);
}

}  // namespace
}  // namespace orva::cli
