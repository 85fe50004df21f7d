// Where the command line keeps the module names for completion: the
// deployment's setting when it has one, the machine's state folder only for
// the machine's own settings file, nowhere for a settings file of its own.
#include "app/cli/module_names_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace orva::cli {
namespace {

TEST(ModuleNamesFileTest, TheSettingElseTheStateFolderForTheDefaultSettingsOnly) {
  const struct {
    const char* what;
    std::optional<std::string> setting;
    const char* option;       // --deployment
    const char* environment;  // ORVA_DEPLOYMENT; nullptr: unset
    std::string file;
  } cases[] = {
      {"the default settings file", std::nullopt, "", nullptr, "/var/lib/orva/module-names"},
      {"--deployment", std::nullopt, "/srv/site.ini", nullptr, ""},
      {"ORVA_DEPLOYMENT", std::nullopt, "", "/srv/site.ini", ""},
      {"an empty ORVA_DEPLOYMENT", std::nullopt, "", "", "/var/lib/orva/module-names"},
      {"the setting", std::string("/srv/names"), "/srv/site.ini", nullptr, "/srv/names"},
      {"the setting, empty", std::string(""), "", nullptr, ""},
  };
  const char* saved = std::getenv("ORVA_DEPLOYMENT");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.environment)
      ::setenv("ORVA_DEPLOYMENT", c.environment, 1);
    else
      ::unsetenv("ORVA_DEPLOYMENT");
    TDeploymentSettings settings;
    settings.ModuleNamesFile = c.setting;
    EXPECT_EQ(ModuleNamesFile(settings, c.option), c.file);
  }
  if (before)
    ::setenv("ORVA_DEPLOYMENT", before->c_str(), 1);
  else
    ::unsetenv("ORVA_DEPLOYMENT");
}

}  // namespace
}  // namespace orva::cli
