// The catalogue checker's warnings: one case per rule, each a catalogue that
// reads well but that a run would trip on, and the clean entries that must
// draw no warning.
#include "installer/catalogue_lint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue/meta_json.h"
#include "tests/support/param_names.h"

namespace orva {
namespace {

using ::testing::ElementsAreArray;

// One parameterised case: a test name, the catalogue as JSON text, and the warnings LintCatalogue
// must give for it, in the order it gives them.
struct LintCase {
  const char* name;
  std::string catalogue;
  // Each entry only has to match the start of the real warning, so an expected text may stop
  // before the end of a long message.
  std::vector<std::string> warnings;  // "<module>|<start of the problem>"
};

// The name "Reports" matches the file name "Reports.dll" at the end of the url, so this fragment
// adds no saved-name warning. Each case that splices it in draws only the warning that case is
// about.
const std::string kDll = R"("moduleType":"dll","url":"https://m/files/Reports.dll")";

// The first two cases expect silence. The clean catalogue covers emptyDB, services and modules, a
// sha256 whose hex digits are mixed in case, and autorun with overwrite on a plain exe. A
// nameless-url emptyDB entry draws nothing, while a viewer without a url draws "has no url". The
// last case shows that "Reports.exe" and "reports.exe" count as one file, and that the later entry
// is the one blamed.
const LintCase kCases[] = {
    {"CleanEntriesDrawNothing",
     R"({"emptyDB":{"name":"Log","url":"https://m/Log.zip","moduleType":"database"},
         "services":[{"name":"Svc","url":"http://m/Svc.zip","moduleType":"service",
                      "winservicename":"svc"}],
         "modules":[{"name":"Reports",)" +
         std::string(kDll) +
         R"(,"sha256":"00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF"},
                    {"name":"Setup","url":"https://m/Setup.exe","moduleType":"exe",
                     "autorun":true,"overwrite":true,"autoremove":true}]})",
     {}},
    {"EmptyDatabaseEntryIsNoModule", R"({"emptyDB":{"name":"Log"}})", {}},
    {"NotHttp",
     R"({"modules":[{"name":"Reports","moduleType":"dll","url":"ftp://m/Reports.dll"}]})",
     {"modules[0] \"Reports\"|url \"ftp://m/Reports.dll\" is not an http:// or https://"}},
    {"NoUrl",
     R"({"viewers":[{"name":"V","moduleType":"viewer"}]})",
     {"viewers[0] \"V\"|has no url"}},
    {"MalformedSha256",
     R"({"modules":[{"name":"Reports",)" + std::string(kDll) + R"(,"sha256":"abc"}]})",
     {"modules[0] \"Reports\"|sha256 \"abc\" is not 64 hexadecimal digits"}},
    {"NameWithPathSeparator",
     R"({"modules":[{"name":"lib/Reports",)" + std::string(kDll) + R"(}]})",
     {"modules[0] \"lib/Reports\"|name \"lib/Reports\" holds a path separator"}},
    {"SavedNameDiffersFromCheckedName",
     R"({"modules":[{"name":"Charts","moduleType":"dll","url":"https://m/Charts-v2.dll"}]})",
     {"modules[0] \"Charts\"|is saved as \"Charts-v2.dll\" but the version check looks for "
      "\"Charts.dll\""}},
    {"QueryTextBecomesPartOfTheSavedName",
     R"({"modules":[{"name":"Charts","moduleType":"dll","url":"https://m/Charts.dll?v=2"}]})",
     {"modules[0] \"Charts\"|is saved as \"Charts.dll?v=2\""}},
    {"HiddenAndRequired",
     R"({"modules":[{"name":"Reports",)" + std::string(kDll) +
         R"(,"hidden":true,"required":true}]})",
     {"modules[0] \"Reports\"|is both hidden and required"}},
    {"UnknownModuleType",
     R"({"modules":[{"name":"Reports","moduleType":"library","url":"https://m/Reports.unknown"}]})",
     {"modules[0] \"Reports\"|moduleType \"library\" is none of"}},
    {"AutorunOnAKeptPlainFile",
     R"({"modules":[{"name":"Setup","moduleType":"exe","url":"https://m/Setup.exe","autorun":true}]})",
     {"modules[0] \"Setup\"|has autorun with overwrite false"}},
    {"AutorunOnAnArchive",
     R"({"modules":[{"name":"Setup","moduleType":"exe","url":"https://m/Setup.zip","autorun":true,
                     "overwrite":true}]})",
     {"modules[0] \"Setup\"|has autorun, but an archive is never run"}},
    {"ServiceWithoutServiceName",
     R"({"services":[{"name":"Svc","moduleType":"service","url":"https://m/Svc.zip"}]})",
     {"services[0] \"Svc\"|is a service without winservicename"}},
    {"TwoModulesOneFile",
     R"({"viewers":[{"name":"Reports","moduleType":"viewer","url":"https://m/Reports.exe"}],
         "modules":[{"name":"reports","moduleType":"exe","url":"https://m/reports.exe"}]})",
     {"modules[0] \"reports\"|installs the same file \"reports.exe\" as viewers[0] \"Reports\""}},
};

// Each instance gets one LintCase as its parameter.
class CatalogueLintTest : public testing::TestWithParam<LintCase> {};

// Parses the catalogue, lints it, and joins each warning as "Module|Problem" so it can be compared
// with the expected strings.
TEST_P(CatalogueLintTest, WarnsAboutWhatARunTripsOn) {
  std::vector<std::string> got;
  for (const TCatalogueWarning& w : LintCatalogue(FromJSON(GetParam().catalogue)))
    got.push_back(w.Module + "|" + w.Problem);
  const std::vector<std::string>& want = GetParam().warnings;
  // The counts must match before the loop indexes got[i]. On a mismatch, every warning actually
  // given is printed.
  ASSERT_EQ(got.size(), want.size()) << testing::PrintToString(got);
  // rfind(want, 0) searches only from position 0, so it returns 0 exactly when got starts with
  // want. For example, "modules[0] \"Setup\"|has autorun with overwrite false…" passes against its
  // shorter expected text. Warnings are compared index by index, so their order matters.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i].rfind(want[i], 0), 0u) << got[i];
}

// Instances are named from the case's name field, so each name must be unique and fit for a gtest
// parameter name (letters, digits, underscore).
INSTANTIATE_TEST_SUITE_P(Cases, CatalogueLintTest, testing::ValuesIn(kCases),
                         test::ByMember<&LintCase::name>{});

}  // namespace
}  // namespace orva
