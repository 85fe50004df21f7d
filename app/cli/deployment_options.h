// What the subcommands share: the deployment settings (--deployment FILE,
// else $ORVA_DEPLOYMENT, else the default file), the choice of mirror
// ("working", "development", or a base URL), and the mistakes found after
// parsing that make a usage error.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/deployment_settings.h"

namespace orva::cli {

// A command-line mistake found after parsing; the message names it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the settings and hands them to the engine (install root, HTTP client
// limits). A file named by --deployment or $ORVA_DEPLOYMENT must exist; only
// the built-in default path may be missing (all defaults then). Throws
// UsageError for a missing named file, an unreadable or malformed one, or
// settings that cannot be used. Adds to `warnings` what the administrator
// should fix but need not (a file with passwords that others can read).
TDeploymentSettings LoadDeployment(const std::string& deploymentOption,
                                   std::vector<std::string>& warnings);

// "working" and "development" (any letter case) name the deployment's mirrors;
// anything else must be an http:// or https:// base URL or an offline layout
// folder (given as its absolute path). Throws UsageError for a named mirror
// the deployment does not set, or for anything else.
std::string ResolveMirror(const std::string& choice, const TDeploymentSettings& settings);

// The absolute path of the offline layout folder `choice` names; empty when
// `choice` is an address or no folder. Throws UsageError for a folder that
// holds no layout.
std::string LocalMirror(const std::string& choice);

inline constexpr const char* kUnverifiedCatalogueNote =
    "the catalogue is not verified: the deployment settings set no [Security] CatalogueKey";

// Says on `err`, once, that catalogues are taken unverified when the
// deployment sets no catalogue key.
void NoteUnverifiedCatalogue(const TDeploymentSettings& settings, FILE* err);

// `text` with the user name and password of every URL in it ("scheme://
// user:password@host") replaced by "***", for logs and messages
// (api::MaskUrlCredentials).
std::string RedactUrl(const std::string& url);

}  // namespace orva::cli
