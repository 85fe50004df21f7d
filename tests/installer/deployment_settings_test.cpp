/*
 * Checks how LoadDeploymentSettings reads the deployment file: defaults when it is missing, keys
 * read without regard to case, trimmed or quoted values, ranges for numbers, mirror addresses, and
 * errors or warnings that name the file and line. Also checks which file is chosen through the
 * option or ORVA_DEPLOYMENT, and that ApplyDeploymentSettings carries the values into the engine
 * session and its HTTP client. Describe must show logins without their passwords. Each test writes
 * its files into its own sandbox.
 */
#include "installer/deployment_settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "api/rest_request.h"
#include "core/error.h"
#include "installer/deployment_keys.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "tests/support/sandbox.h"

namespace orva {
namespace {

using DeploymentSettingsTest = test::Sandbox;

TEST_F(DeploymentSettingsTest, MissingFileGivesDefaults) {
  // A missing file is not an error here, unlike a chosen file that is missing (see
  // ChosenFileMustExist).
  const auto s = LoadDeploymentSettings((Dir() / "absent.ini").string());
  EXPECT_EQ(s.InstallRoot, DefaultInstallRoot());
  EXPECT_EQ(s.DatabaseDriver, "FreeTDS");
  EXPECT_EQ(s.LoginTimeoutSeconds, 10);
  EXPECT_EQ(s.ConnectTimeoutSeconds, 30);
  EXPECT_EQ(s.LowSpeedTimeSeconds, 60);
  EXPECT_EQ(s.Retries, 3);
  EXPECT_EQ(s.RetryDelayMaxSeconds, 30);
  EXPECT_EQ(s.ParallelDownloads, kDefaultParallelDownloads);
  EXPECT_TRUE(s.WorkingMirror.empty());
  EXPECT_TRUE(s.Logins[0].UserName.empty());
}

// Covers section and key names in any case, CRLF and LF endings, trailing blanks, an ignored
// unknown section, and a password holding ";" and "=".
TEST_F(DeploymentSettingsTest, ReadsEveryKey) {
  const auto file = WriteFile("d.ini",
                              "; site settings\r\n"
                              "[install]\r\n"
                              "Root = /srv/orva   \r\n"
                              "[Mirrors]\n"
                              "Working=https://w.example/base\n"
                              "Development=https://d.example\n"
                              "[Other]\n"
                              "Whatever=1\n"
                              "[Database]\n"
                              "Driver=/usr/lib/libtdsodbc.so\n"
                              "LoginTimeout=4\n"
                              "Login1User=sa\nLogin1Password=\n"
                              "Login2User=sa\nLogin2Password=p;a=ss\n"
                              "LOGIN3USER=app\nLogin3Password=second\n"
                              "[Network]\n"
                              "CAFile=/etc/ca.pem\nConnectTimeout=7\nLowSpeedTime=9\n"
                              "Retries=0\nRetryDelayMax=5\n"
                              "ParallelDownloads=3\n");
  const auto s = LoadDeploymentSettings(file.string());
  EXPECT_EQ(s.InstallRoot, "/srv/orva");
  EXPECT_EQ(s.WorkingMirror, "https://w.example/base");
  EXPECT_EQ(s.DevelopmentMirror, "https://d.example");
  EXPECT_EQ(s.DatabaseDriver, "/usr/lib/libtdsodbc.so");
  EXPECT_EQ(s.LoginTimeoutSeconds, 4);
  EXPECT_EQ(s.Logins[0].UserName, "sa");
  EXPECT_EQ(s.Logins[0].Password, "");
  EXPECT_EQ(s.Logins[1].Password, "p;a=ss");
  EXPECT_EQ(s.Logins[2].UserName, "app");
  EXPECT_EQ(s.Logins[2].Password, "second");
  EXPECT_EQ(s.CAFile, "/etc/ca.pem");
  EXPECT_EQ(s.ConnectTimeoutSeconds, 7);
  EXPECT_EQ(s.LowSpeedTimeSeconds, 9);
  EXPECT_EQ(s.Retries, 0);
  EXPECT_EQ(s.RetryDelayMaxSeconds, 5);
  EXPECT_EQ(s.ParallelDownloads, 3);
}

TEST_F(DeploymentSettingsTest, ReadsTheSecurityKeys) {
  const std::string key = "RWQQ9KShNddosTsPzY6edI6iNQ0mhZMbj4TpfCzMtMGDqdvtp6XrpVZQ";
  // The channels are tied to the mirrors wherever the mirrors stand.
  const auto file = WriteFile("s.ini", "[Security]\nCatalogueKey = " + key +
                                           "\nCatalogueMaxAgeDays=30\nServices=orva*, Report?\n"
                                           "ClockSkewHours=2\nDevelopmentChannel=beta-2.x\n"
                                           "WorkingChannel=\n[Mirrors]\nDevelopment=https://dev\n");
  const auto s = LoadDeploymentSettings(file.string());
  ASSERT_TRUE(s.Security.Key.has_value());
  EXPECT_EQ(integrity::FormatPublicKey(*s.Security.Key), key);
  EXPECT_EQ(s.Security.MaxAgeDays, 30);
  EXPECT_EQ(s.Security.ClockSkewHours, 2);
  ASSERT_EQ(s.Security.Channels.size(), 1u);
  EXPECT_EQ(s.Security.Channels[0].Mirror, "https://dev");
  EXPECT_EQ(s.Security.Channels[0].Channel, "beta-2.x");
  EXPECT_EQ(s.Security.Channels[0].Setting, "DevelopmentChannel");
  // Service patterns are split at commas, with the blanks around them dropped.
  EXPECT_EQ(s.Security.Services.Patterns(), (std::vector<std::string>{"orva*", "Report?"}));
  EXPECT_NE(s.Describe().find("key id B168D735A1A4F410"), std::string::npos) << s.Describe();

  // Security defaults for a missing file: no key, MaxAgeDays 0 and a clock skew of 24 hours.
  const auto defaults = LoadDeploymentSettings((Dir() / "missing.ini").string());
  EXPECT_FALSE(defaults.Security.Key.has_value());
  EXPECT_EQ(defaults.Security.MaxAgeDays, 0);
  EXPECT_EQ(defaults.Security.ClockSkewHours, 24);
  EXPECT_TRUE(defaults.Security.Channels.empty());
  EXPECT_TRUE(defaults.Security.Services.Empty());
}

// Every number has a range in which the arithmetic done with it (days to
// seconds, say) cannot overflow; the message names the key and the range.
TEST_F(DeploymentSettingsTest, NumbersOutsideTheirRangeAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[Security]\nCatalogueMaxAgeDays=106751991167301\n",
       "CatalogueMaxAgeDays must be a number of days from 0 to 36500, not \"106751991167301\""},
      {"[Security]\nCatalogueMaxAgeDays=36501\n",
       "CatalogueMaxAgeDays must be a number of days from 0 to 36500, not \"36501\""},
      {"[Security]\nClockSkewHours=8761\n",
       "ClockSkewHours must be a number of hours from 0 to 8760"},
      {"[Network]\nLowSpeedTime=86401\n",
       "LowSpeedTime must be a number of seconds from 0 to 86400"},
      {"[Network]\nRetryDelayMax=99999999999999999999\n", "RetryDelayMax must be a number"},
      {"[Database]\nLoginTimeout=9223372036854775807\n",
       "LoginTimeout must be a number of seconds from 0 to 86400"},
      {"[Network]\nRetries=101\n", "Retries must be a number of retries from 0 to 100"},
      {"[Security]\nWorkingChannel=a b\n", "WorkingChannel must be a channel name"},
      {"[Security]\nDevelopmentChannel=a\x1b\n", "DevelopmentChannel must be a channel name"},
  };
  for (const auto& [content, message] : cases) {
    const auto file = WriteFile("range.ini", content);
    try {
      LoadDeploymentSettings(file.string());
      ADD_FAILURE() << "accepted: " << content;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("line 2: " + message), std::string::npos) << e.what();
    }
  }
  // The upper bound of days and a skew of 0 are accepted, so both ends of the ranges are
  // inclusive.
  const auto file =
      WriteFile("edge.ini", "[Security]\nCatalogueMaxAgeDays=36500\nClockSkewHours=0\n");
  EXPECT_EQ(LoadDeploymentSettings(file.string()).Security.MaxAgeDays, 36500);
}

// Comments are whole lines; a value is everything after the first "=",
// trimmed, unless double quotes keep it exactly.
TEST_F(DeploymentSettingsTest, ValuesCommentsAndQuotes) {
  struct Case {
    const char* line;  // in [Database], after Login1User=u
    const char* password;
  };
  // The line in each case comes after Login1Password=before. A later key overrides the earlier
  // one, and the commented lines leave "before" in place. Outer quotes are removed only when the
  // value both starts and ends with one, so inner quotes stay.
  const Case cases[] = {
      {"Login1Password=pa ;ss", "pa ;ss"},
      {"Login1Password=pa#ss ; not a comment", "pa#ss ; not a comment"},
      {"Login1Password =  spaced out \t", "spaced out"},
      {"Login1Password=\" keep blanks \"", " keep blanks "},
      {"Login1Password=\";#\"", ";#"},
      {"Login1Password=\"\"", ""},
      {"Login1Password=\"in\"side\"", "in\"side"},
      {"Login1Password=a=b==", "a=b=="},
      {"Login1Password=ends with quote\"", "ends with quote\""},
      {"Login1Password=", ""},
      {"  ; Login1Password=commented", "before"},
      {"# Login1Password=commented", "before"},
  };
  for (const auto& c : cases) {
    const auto file = WriteFile(
        "q.ini", std::string("[Database]\nLogin1User=u\nLogin1Password=before\n") + c.line + "\n");
    EXPECT_EQ(LoadDeploymentSettings(file.string()).Logins[0].Password, c.password) << c.line;
  }
}

TEST_F(DeploymentSettingsTest, EnvironmentNamesTheFile) {
  const auto file = WriteFile("env.ini", "[Install]\nRoot=/from/env\n");
  // With ORVA_DEPLOYMENT set, both the path and the loaded values come from that file. Once it is
  // unset, the built-in path returns.
  setenv("ORVA_DEPLOYMENT", file.c_str(), 1);
  EXPECT_EQ(DeploymentSettingsPath(), file.string());
  EXPECT_EQ(LoadDeploymentSettings().InstallRoot, "/from/env");
  unsetenv("ORVA_DEPLOYMENT");
  EXPECT_EQ(DeploymentSettingsPath(), "/etc/orva-installer/deployment.ini");
}

// Both front ends load through LoadChosenDeploymentSettings: a file the user
// named, by option or by environment, must exist; silent defaults instead of
// a mistyped file would install into the wrong root.
TEST_F(DeploymentSettingsTest, ChosenFileMustExist) {
  const auto present = WriteFile("present.ini", "[Install]\nRoot=/from/file\n");
  const std::string missing = (Dir() / "missing.ini").string();
  struct Case {
    const char* what;
    std::string option;
    const char* env;   // nullptr: unset
    std::string root;  // expected; empty: refused
  } cases[] = {
      {"option names a missing file", missing, nullptr, ""},
      {"environment names a missing file", "", missing.c_str(), ""},
      {"option wins over the environment", present.string(), missing.c_str(), "/from/file"},
      {"environment names a present file", "", present.c_str(), "/from/file"},
  };
  for (const Case& c : cases) {
    // Adds the case description to any failure inside this round.
    SCOPED_TRACE(c.what);
    if (c.env)
      setenv("ORVA_DEPLOYMENT", c.env, 1);
    else
      unsetenv("ORVA_DEPLOYMENT");
    if (c.root.empty()) {
      try {
        LoadChosenDeploymentSettings(c.option);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        // Whichever way the missing file was named, the message must name it.
        EXPECT_NE(std::string(e.what()).find(missing + " does not exist"), std::string::npos)
            << e.what();
      }
    } else {
      EXPECT_EQ(LoadChosenDeploymentSettings(c.option).InstallRoot, c.root);
    }
  }
  // Unset again so later tests see no deployment file chosen by the environment.
  unsetenv("ORVA_DEPLOYMENT");
}

// Names the file cannot use are read past, but never in silence: each
// warning names the file, the line and, for a slip, the name meant.
TEST_F(DeploymentSettingsTest, UnknownNamesAreWarnedAbout) {
  struct Case {
    std::string text;
    std::string warning;  // after "warning: deployment settings <file>, "; "" for none
  };
  // A near miss gets a suggestion, and a key from another section is pointed there. A section
  // warning gives the section's line. Names in another case are accepted with no warning.
  const Case cases[] = {
      {"[Netwrok]\nCAFile=/x\n",
       "line 1: unknown section [Netwrok], its keys are ignored; did you mean [Network]?"},
      {"[network]\nCAfle=/x\n",
       "line 2: unknown key CAfle in [network], ignored; did you mean "
       "CAFile?"},
      {"[Database]\nLogin1Usr=sa\n",
       "line 2: unknown key Login1Usr in [Database], ignored; did you mean Login1User?"},
      {"[Network]\nRoot=/srv/orva\n",
       "line 2: unknown key Root in [Network], ignored; it belongs in [Install]"},
      {"[Mirrors]\nBanana=1\n", "line 2: unknown key Banana in [Mirrors], ignored"},
      {"[Plugins]\nBanana=1\n", "line 1: unknown section [Plugins], its keys are ignored"},
      {"[NETWORK]\ncafile=/x\n[security]\nSERVICES=orva*\n", ""},
  };
  for (const Case& c : cases) {
    const auto file = WriteFile("w.ini", c.text);
    const auto s = LoadDeploymentSettings(file.string());
    if (c.warning.empty()) {
      EXPECT_TRUE(s.Warnings.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(s.Warnings.size(), 1u) << c.text;
    EXPECT_EQ(s.Warnings[0], "warning: deployment settings " + file.string() + ", " + c.warning);
  }
}

// The table the manual page and the README's table come from names only keys
// the reader knows: each is either taken or refused for its value, never
// passed over as unknown.
TEST_F(DeploymentSettingsTest, EveryKeyOfTheDocumentedTableIsRead) {
  size_t keys = 0;
  // Keys of a row are separated by commas. ">> std::ws" drops the blanks before each name.
  for (const TDeploymentKey& row : DeploymentKeys()) {
    std::istringstream names(row.Keys);
    std::string key;
    while (std::getline(names >> std::ws, key, ',')) {
      SCOPED_TRACE(std::string(row.Section) + " " + key);
      ++keys;
      // "zz" is a valid value for some keys and an invalid one for others. A refusal is allowed if
      // it names the key, but any warning means the key was passed over as unknown.
      const auto file =
          WriteFile("key.ini", "[" + std::string(row.Section) + "]\n" + key + "=zz\n");
      try {
        for (const std::string& warning : LoadDeploymentSettings(file.string()).Warnings)
          ADD_FAILURE() << warning;
      } catch (const Error& refused) {
        EXPECT_NE(std::string(refused.what()).find(key), std::string::npos)
            << "refused without naming the key: " << refused.what();
      }
    }
  }
  // More than 20 keys guards against a table that parsed to nothing and so checked nothing.
  EXPECT_GT(keys, 20u);
}

TEST_F(DeploymentSettingsTest, MalformedFileNamesFileAndLine) {
  struct Case {
    const char* content;
    const char* line;
  };
  // A trailing "; ..." after a value is not a comment, so "10 ; seconds" is not a number. A closed
  // quote followed by text, or an unclosed quote, is refused as well.
  const Case cases[] = {
      {"Root=/x\n", "line 1"},
      {"[Install]\nRoot=/x\njust words\n", "line 3"},
      {"[Install\n", "line 1"},
      {"[Network]\n\nConnectTimeout=soon\n", "line 3"},
      {"[Database]\nLoginTimeout=-1\n", "line 2"},
      {"[Network]\nRetries=101\n", "line 2"},
      {"[Network]\nRetries=-1\n", "line 2"},
      {"[Network]\nRetryDelayMax=1m\n", "line 2"},
      {"[Security]\nCatalogueKey=RWQnot-a-key\n", "line 2"},
      {"[Security]\nCatalogueMaxAgeDays=a week\n", "line 2"},
      {"[Security]\n\nServices=orva*, ../etc\n", "line 3"},
      {"[Database]\nLoginTimeout=10 ; seconds\n", "line 2"},
      {"[Install] ; the root\n", "line 1"},
      {"[Database]\nLogin1User=sa\nLogin1Password=\"open\n", "line 3"},
      {"[Database]\nLogin1Password=\"\n", "line 2"},
      {"[Database]\nLogin1Password=\"closed\" ; comment\n", "line 2"},
      {"[Elsewhere]\nKey=\"unclosed\n", "line 2"},
      {"[Network]\nParallelDownloads=0\n", "line 2"},
      {"[Network]\nParallelDownloads=many\n", "line 2"},
  };
  for (const auto& c : cases) {
    const auto file = WriteFile("bad.ini", c.content);
    try {
      LoadDeploymentSettings(file.string());
      ADD_FAILURE() << "accepted: " << c.content;
    } catch (const Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(file.string()), std::string::npos) << what;
      EXPECT_NE(what.find(std::string(c.line) + ":"), std::string::npos) << what;
    }
  }
}

// The mirrors are checked by the rule --mirror answers to, where the line is
// known: a refusal names the file, the line and the key.
TEST_F(DeploymentSettingsTest, MirrorsMustBeAddressesOrLayoutFolders) {
  struct Case {
    std::string text;
    std::string refusal;  // after "Deployment settings <file>, "; "" when accepted
  };
  // A host:port without a scheme is refused, as is a value with a trailing comment. The scheme is
  // matched without regard to case, and a folder path or an empty value is accepted.
  const Case cases[] = {
      {"[Mirrors]\nWorking=127.0.0.1:8080\n",
       "line 2: [Mirrors] Working must be an http:// or https:// URL or an offline layout "
       "folder, not \"127.0.0.1:8080\""},
      {"[Mirrors]\n\nDevelopment=http://m.example/orva ; the test mirror\n",
       "line 3: [Mirrors] Development must be an address without blanks or control characters, "
       "not \"http://m.example/orva ; the test mirror\" (a comment belongs on a line of its own)"},
      {"[Mirrors]\nWorking=HTTPS://m.example/orva\nDevelopment=/srv/orva-layout\n", ""},
      {"[Mirrors]\nWorking=\n", ""},
  };
  for (const Case& c : cases) {
    const auto file = WriteFile("mirrors.ini", c.text);
    try {
      LoadDeploymentSettings(file.string());
      // An accepted file must be one whose case expects no refusal.
      EXPECT_EQ(c.refusal, "") << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), "Deployment settings " + file.string() + ", " + c.refusal) << c.text;
    }
  }
}

TEST_F(DeploymentSettingsTest, AppliedSettingsReachEngineAndClient) {
  TDeploymentSettings s;
  s.InstallRoot = "/srv/elsewhere";
  s.CAFile = "/etc/site-ca.pem";
  s.ConnectTimeoutSeconds = 3;
  s.LowSpeedTimeSeconds = 4;
  s.Retries = 7;
  s.RetryDelayMaxSeconds = 2;
  s.ParallelDownloads = 5;
  s.MaxCatalogueMiB = 3;
  TEngineSession session;
  // The session is attached before the settings are applied, and the checks below read them back
  // from it.
  const TAttachedSession attached(session);
  ApplyDeploymentSettings(s, "front-end/1.0");
  // The install root is read through TInstallManager itself, not through the session.
  EXPECT_EQ(TInstallManager::InstallRoot(), "/srv/elsewhere");
  const auto client = session.HttpClient();
  EXPECT_EQ(client->Settings().UserAgent, "front-end/1.0");
  EXPECT_EQ(client->Settings().CAFile, "/etc/site-ca.pem");
  EXPECT_EQ(client->Settings().ConnectTimeoutSeconds, 3);
  EXPECT_EQ(client->Settings().LowSpeedTimeSeconds, 4);
  EXPECT_EQ(client->RetryPolicy().Retries, 7);
  EXPECT_EQ(client->RetryPolicy().DelayMax, std::chrono::seconds(2));
  EXPECT_EQ(session.ParallelDownloads(), 5);
  EXPECT_EQ(session.Settings().MaxCatalogueMiB, 3);
}

TEST_F(DeploymentSettingsTest, DescriptionNeverShowsPasswords) {
  const auto file =
      WriteFile("d.ini",
                "[Database]\nLogin1User=sa\nLogin2User=sa\n"
                "Login2Password=Sup3rSecret\nLogin3User=app\nLogin3Password=hunter22\n");
  const std::string text = LoadDeploymentSettings(file.string()).Describe();
  EXPECT_EQ(text.find("Sup3rSecret"), std::string::npos);
  EXPECT_EQ(text.find("hunter22"), std::string::npos);
  // User names appear quoted. Passwords appear only as <empty> or <set>.
  EXPECT_NE(text.find("login 1: user \"sa\", password <empty>"), std::string::npos) << text;
  EXPECT_NE(text.find("login 2: user \"sa\", password <set>"), std::string::npos) << text;
}

}  // namespace
}  // namespace orva
