#include "app/cli/catalogue_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "api/rest_request.h"
#include "app/cli/deployment_options.h"
#include "app/cli/exit_codes.h"
#include "app/cli/mirror_catalogue.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "core/error.h"
#include "installer/catalogue_lint.h"
#include "installer/catalogue_source.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "installer/text/printable.h"
#include "integrity/catalogue_fetch.h"
#include "os/files.h"

namespace orva::cli {

namespace {

struct TCatalogueOptions {
  std::string File;
  std::string Mirror;
  std::string Deployment;
  bool FromMirror = false;
  std::string VerifyKey;
  bool Strict = false;
};

// A public key file, or the key's base64 line itself.
integrity::TPublicKey PublicKeyOf(const std::string& keyOrFile) {
  std::error_code ec;
  std::string text = keyOrFile;
  if (std::filesystem::is_regular_file(keyOrFile, ec)) {
    try {
      // A public key file is two short lines.
      text = os::ReadWholeFile(keyOrFile, 64 << 10);
    } catch (const os::TFileError& e) {
      throw Error("Cannot read " + keyOrFile + ": " + e.Reason());
    }
  }
  try {
    return integrity::ParsePublicKey(text);
  } catch (const std::exception&) {
    throw Error("--verify-key: \"" + keyOrFile +
                "\" is neither a minisign public key nor a file holding one");
  }
}

// The deployment settings of `catalogue FILE`, for its size limit: a file
// named by --deployment or $ORVA_DEPLOYMENT must load; the default file is
// read when this user can read it (a maintainer checking catalogues need not
// be the one who installs).
std::optional<TDeploymentSettings> FileDeployment(const std::string& deploymentOption,
                                                  std::vector<std::string>& warnings) {
  const char* env = std::getenv("ORVA_DEPLOYMENT");
  const bool named = !deploymentOption.empty() || (env != nullptr && *env != '\0');
  if (!named && ::access(DeploymentSettingsPath().c_str(), R_OK) != 0) return std::nullopt;
  return LoadDeployment(deploymentOption, warnings);
}

int RunCatalogue(const TCatalogueOptions& options) {
  TCatalogueLocation where = TCatalogueLocation::OfFile(options.File);
  TCatalogueLoadSettings load;
  try {
    if (!options.FromMirror && options.File.empty())
      throw UsageError("Name a catalogue FILE or a --mirror");
    std::vector<std::string> warnings;
    if (options.FromMirror) {
      // A mirror is fetched as list and run fetch it: with the deployment's
      // CA file, time limits and catalogue checks, and its two mirrors by name.
      api::GlobalInit();
      const TDeploymentSettings settings = LoadDeployment(options.Deployment, warnings);
      where = TCatalogueLocation::OfMirror(ResolveMirror(options.Mirror, settings));
      load = CatalogueLoadSettings(settings, TInstallManager::Session().HttpClient());
      load.Root.clear();  // no install root is looked at
    } else if (const auto settings = FileDeployment(options.Deployment, warnings)) {
      load.SizeLimit = CatalogueLoadSettings(*settings, nullptr).SizeLimit;
    }
    for (const std::string& warning : warnings)
      std::fprintf(stderr, "orva-install: %s\n", warning.c_str());
    if (!options.VerifyKey.empty()) load.Trust.Key = PublicKeyOf(options.VerifyKey);
    if (!load.Client) load.Client = TInstallManager::Session().HttpClient();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orva-install: %s\n", e.what());
    return kExitUsage;
  }
  try {
    const TLoadedCatalogue accepted = TCatalogueLoader(load).Load(where, {}, RetryPrinter(stderr));
    if (accepted.SignedAt)
      std::fprintf(stderr, "orva-install: good signature by key %s, signed at %s%s\n",
                   integrity::KeyIdText(load.Trust.Key->KeyId).c_str(),
                   integrity::UtcTimeText(*accepted.SignedAt).c_str(),
                   accepted.Channel.empty() ? "" : (" for channel " + accepted.Channel).c_str());
    std::string text = AsJSON(accepted.Meta);
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      throw Error("Cannot write to standard output");
    }
    const std::vector<TCatalogueWarning> warnings = LintCatalogue(accepted.Meta);
    // Names and problems quote the catalogue: a mirror's text reaches the
    // terminal without its control characters.
    for (const TCatalogueWarning& w : warnings)
      std::fprintf(stderr, "orva-install: warning: %s %s\n",
                   orva::text::WithoutControlCharacters(RedactUrl(w.Module)).c_str(),
                   orva::text::WithoutControlCharacters(RedactUrl(w.Problem)).c_str());
    return options.Strict && !warnings.empty() ? kExitCatalogue : kExitSuccess;
  } catch (const CatalogueTypeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    if (e.Line() > 0)
      std::fprintf(stderr, "orva-install: %s (Line: %d Col: %d) must be %s\n", e.Member().c_str(),
                   e.Line(), e.Column(), e.Expected().c_str());
    return kExitCatalogue;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", RedactUrl(e.what()).c_str());
    return kExitCatalogue;
  }
}

}  // namespace

void AddCatalogueCommand(CLI::App& app, TCommands& commands) {
  auto options = std::make_shared<TCatalogueOptions>();
  CLI::App* sub = app.add_subcommand(
      "catalogue",
      "Read a catalogue FILE, or fetch one with --mirror, and print it as one line of compact "
      "JSON; warn on standard error about what a run would trip on. One of the two is required");
  CLI::Option* file =
      sub->add_option("FILE", options->File, "Catalogue file (meta.json)")->option_text("");
  CLI::Option* mirror =
      sub->add_option(
             "--mirror", options->Mirror,
             "Fetch the catalogue from a mirror instead: \"working\" or \"development\" "
             "(the deployment's mirrors), a base URL (URL/download/orvadll/meta.json), or an "
             "offline layout folder")
          ->option_text("MIRROR");
  sub->add_option("--deployment", options->Deployment,
                  "Deployment settings file: for --mirror its mirrors, CA file, time limits "
                  "and catalogue checks; for a FILE its MaxCatalogueMiB (default: "
                  "$ORVA_DEPLOYMENT, else /etc/orva-installer/deployment.ini when readable)")
      ->option_text("FILE")
      ->check(NotEmpty());
  file->excludes(mirror);
  sub->add_option("--verify-key", options->VerifyKey,
                  "Check the catalogue's minisign signature (FILE.minisig, or the mirror's "
                  "meta.json.minisig) with this public key (its base64 line or its .pub file) "
                  "instead of the deployment's [Security] CatalogueKey; a signed catalogue must "
                  "give every module a sha256")
      ->option_text("KEY");
  sub->add_flag("--strict", options->Strict,
                "Exit with 3 when the catalogue reads but draws warnings (printed on standard "
                "error, each naming the module): addresses, checksums, names and flags a run "
                "would trip on");
  // Either a FILE or a --mirror; --deployment alone names no catalogue. Said in
  // the description rather than by a count of options, which help would show
  // as a remark on option groups.
  sub->parse_complete_callback([file, mirror] {
    if (file->count() == 0 && mirror->count() == 0)
      throw CLI::ValidationError("name a catalogue FILE or a --mirror");
  });
  commands.push_back({sub, [options, mirror] {
                        options->FromMirror = mirror->count() > 0;
                        return RunCatalogue(*options);
                      }});
}

}  // namespace orva::cli
