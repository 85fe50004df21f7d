// Deployment settings: the values an administrator or a script fixes for one
// installation site (install root, mirror addresses, database logins, network
// limits). They come from one INI file read at start; every key is optional
// and a missing file means all defaults. Passwords are secrets: Describe()
// never shows them, and nothing in the engine logs them.
#pragma once

#include <string>
#include <vector>

#include "catalogue/meta_manager.h"
#include "installer/database/database_login.h"
#include "installer/transfer_slots.h"
#include "integrity/catalogue_trust.h"

namespace orva {

struct TDeploymentSettings {
  std::string InstallRoot;  // "[Install] Root"
  // "[Install] LockWait": how long a run waits for another run on the same
  // root to end before it gives up; 0 gives up at once.
  long LockWaitSeconds = 0;
  std::string WorkingMirror;
  std::string DevelopmentMirror;
  std::string DatabaseDriver = "FreeTDS";
  long LoginTimeoutSeconds = 10;
  database::TDatabaseLogins Logins;  // tried in this order
  std::string CAFile;
  long ConnectTimeoutSeconds = 30;
  long LowSpeedTimeSeconds = 60;
  long Retries = 3;  // of a transient transfer failure; 0: one attempt only
  long RetryDelayMaxSeconds = 30;
  long ParallelDownloads = kDefaultParallelDownloads;  // modules downloading at once
  long MaxCatalogueMiB = kDefaultCatalogueLimitMiB;    // largest catalogue read
  // "[Security] CatalogueKey", "CatalogueMaxAgeDays" and "Services": what a
  // catalogue must prove before anything of it runs.
  integrity::TCatalogueTrust Security;

  // What the file holds that is not used: sections and keys no setting
  // has, with the file, the line and the nearest known name. Filled by
  // LoadDeploymentSettings; front ends show them (DeploymentWarnings).
  std::vector<std::string> Warnings;

  TDeploymentSettings();

  // A readable summary with every password replaced by "<set>" or "<empty>".
  std::string Describe() const;
};

// The platform's default install root ("/opt/orva"; "C:\ORVA" on Windows).
std::string DefaultInstallRoot();

// The file to read: $ORVA_DEPLOYMENT when set and not empty, otherwise
// /etc/orva-installer/deployment.ini (on Windows: deployment.ini beside the
// executable).
std::string DeploymentSettingsPath();

// Reads `path`. Lines are "[Section]", "Key=Value", blank, or comments: a
// comment is a whole line whose first non-blank character is ";" or "#", so
// ";" and "#" inside a value belong to the value. A value is everything after
// the first "=", blanks around it trimmed; a value in double quotes is what
// lies between them, blanks, ";" and "#" included. Names match without regard
// to case. A missing file gives the defaults; an unreadable file, a line that
// is neither a section, a key=value pair, a comment nor blank, a key outside a
// known section, a quoted value without its closing quote or a malformed
// number throws orva::Error naming the file and the line number, and settings
// that cannot be used throw orva::Error naming the file and the key
// (CheckDeploymentSettings in deployment_checks.h). Unknown sections and
// keys are ignored, so that newer files still load, and each is named in
// the settings' Warnings.
TDeploymentSettings LoadDeploymentSettings(const std::string& path);

// LoadDeploymentSettings(DeploymentSettingsPath()).
TDeploymentSettings LoadDeploymentSettings();

// The settings a front end runs with: the file `chosenPath` names when it is
// not empty (its --deployment option), else DeploymentSettingsPath(). A file
// the user named, by option or by $ORVA_DEPLOYMENT, must exist: a missing one
// throws orva::Error naming it, so that a mistyped name never means silent
// defaults. Only the built-in default file may be missing.
TDeploymentSettings LoadChosenDeploymentSettings(const std::string& chosenPath);

// Hands the settings to the engine session attached to TInstallManager
// (TEngineSession::Configure): the install root and network limits, and the
// CA file and time limits to the HTTP client, with `userAgent`, the name and
// version the front end sends with every request ("orva-install/1.2.3").
// Call before any thread starts.
void ApplyDeploymentSettings(const TDeploymentSettings& settings, const std::string& userAgent);

}  // namespace orva
