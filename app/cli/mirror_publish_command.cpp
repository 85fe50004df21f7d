/*
 * Implements `mirror build` and `mirror sign`. RunBuild scans a folder into an in-memory
 * catalogue, writes it and prints one line per module. RunSign first checks that installers would
 * accept the catalogue, then loads the minisign secret key, asking for its password only when the
 * key is encrypted. It writes FILE.minisig beside the catalogue. Both report any failure as
 * kExitFailed.
 */
#include "app/cli/mirror_publish_command.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/cli/exit_codes.h"
#include "app/cli/password_prompt.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "core/error.h"
#include "core/utf8.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "installer/mirror_build.h"
#include "integrity/catalogue_trust.h"
#include "integrity/minisign.h"
#include "os/files.h"

namespace orva::cli {
namespace {

struct TBuildOptions {
  std::string Folder;
  std::string BaseUrl;
  std::string Template;
};

struct TSignOptions {
  std::string File;
  std::string Key;
  std::string PasswordFile;
  std::string Channel;
};

// A key is two short lines; a catalogue may be as large as an installer
// accepts one.
constexpr uint64_t kKeyFileLimit = 64 << 10;

// Reads at most limit bytes and turns a file error into an Error that names the file.
std::string ReadAll(const std::string& file, uint64_t limit) {
  try {
    return os::ReadWholeFile(file, limit);
  } catch (const os::TFileError& e) {
    throw Error("Cannot read " + file + ": " + e.Reason());
  }
}

int RunBuild(const TBuildOptions& options) {
  try {
    // The catalogue is built in memory first and written only once building has succeeded.
    const TMirrorBuild build =
        BuildMirrorCatalogue(options.Folder, options.BaseUrl, options.Template);
    WriteMirrorCatalogue(build);
    // One line per module: its list, name, version or "(no version)", the first 12 characters of
    // its sha256 (%.12s) and its url.
    for (const TMirrorBuildEntry& e : build.Entries)
      std::printf("%-9s %-20s %-14s %.12s  %s\n", e.List.c_str(), e.Module.name.c_str(),
                  e.Module.version.empty() ? "(no version)" : e.Module.version.c_str(),
                  e.Module.sha256.c_str(), e.Module.url.c_str());
    std::printf("Wrote %s (%zu modules). Sign it with: orva-install mirror sign %s --key FILE\n",
                build.CatalogueFile.c_str(), build.Entries.size(), build.CatalogueFile.c_str());
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orva-install: %s\n", e.what());
    return kExitFailed;
  }
}

int RunSign(const TSignOptions& options) {
  try {
    // Refuse to sign what every installer holding the key would refuse.
    const std::string bytes = ReadAll(
        options.File,
        static_cast<std::uint64_t>(TInstallManager::Session().Settings().MaxCatalogueMiB) << 20);
    // Caught before parsing so that the message names the file.
    if (bytes.empty()) throw Error("The catalogue file " + options.File + " is empty");
    // A file that is not a valid catalogue throws here and ends with status 1.
    const TMeta meta = FromJSON(utf8::Decode(bytes));
    const std::vector<std::string> missing = integrity::ModulesWithoutDigest(meta);
    if (!missing.empty()) {
      std::string names;
      // Quotes and joins the names: missing modules a and b appear as "a", "b" in the message.
      for (const std::string& n : missing) names += (names.empty() ? "\"" : ", \"") + n + "\"";
      throw Error(
          "Not signed: installers refuse a signed catalogue whose modules carry no "
          "sha256 digest (" +
          names + "); `orva-install mirror build` writes them");
    }

    // Installers refuse a channel name that is not one: refuse to sign it.
    if (!options.Channel.empty() && !integrity::IsChannelName(options.Channel))
      throw Error("--channel: a channel name is 1 to 64 letters, digits, \".\", \"_\" or \"-\"");

    // The key is read only after every check on the catalogue passes, so a refused catalogue never
    // leads to a password prompt.
    const std::string keyText = ReadAll(options.Key, kKeyFileLimit);
    std::string password;
    // An unencrypted key needs no password. Otherwise --password-file is used when given, else the
    // terminal prompt.
    if (integrity::SecretKeyIsEncrypted(keyText))
      password = options.PasswordFile.empty() ? AskPassword("Password for " + options.Key + ": ")
                                              : ReadPasswordFile(options.PasswordFile);
    integrity::TSecretKey key;
    try {
      key = integrity::ParseSecretKey(keyText, password);
    } catch (const Error& e) {
      // Prefixing the key's path shows that a wrong password or a damaged key is at fault, not the
      // catalogue.
      throw Error(options.Key + ": " + e.what());
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The trusted comment is tab-separated: "timestamp:N", "file:" with the file name without its
    // folder, "hashed", and "channel:NAME" when --channel is given.
    std::string comment = "timestamp:" + std::to_string(now) +
                          "\tfile:" + os::ExtractFileName(options.File) + "\thashed";
    if (!options.Channel.empty()) comment += "\tchannel:" + options.Channel;
    const integrity::TSignature signature =
        integrity::Sign(bytes, key, comment, "signature from orva-install secret key");
    const std::string target = options.File + ".minisig";
    // Replaces any earlier signature and sets mode 0644 exactly.
    os::WriteFileReplacing(target, integrity::FormatSignature(signature), 0644,
                           os::TModeRule::Exact);
    // The time printed is the same `now` that went into the trusted comment.
    std::printf("Signed %s with key %s%s at %s: wrote %s\n", options.File.c_str(),
                integrity::KeyIdText(key.KeyId).c_str(),
                options.Channel.empty() ? "" : (" for channel " + options.Channel).c_str(),
                integrity::UtcTimeText(now).c_str(), target.c_str());
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orva-install: %s\n", e.what());
    return kExitFailed;
  }
}

}  // namespace

void AddMirrorPublishCommands(CLI::App& app, TCommands& commands) {
  CLI::App& group = MirrorGroup(app);

  // Shared pointers keep each options struct alive in its action's capture after registration.
  auto build = std::make_shared<TBuildOptions>();
  CLI::App* buildSub = group.add_subcommand(
      "build",
      "Write DIR/download/orvadll/meta.json from the module files under DIR: url from the base "
      "address and the file's path, sha256 computed, version from the file's PE version "
      "resource (for a zip: from the module's program inside it), everything else from the "
      "template entry of the same name. Refuses archives and names an install would refuse.");
  buildSub->add_option("DIR", build->Folder, "Folder of module files")->required();
  buildSub->add_option("--base-url", build->BaseUrl, "Address under which DIR is published")
      ->option_text("URL")
      ->required();
  buildSub
      ->add_option("--template", build->Template,
                   "Catalogue whose entries give the other members (description, type, "
                   "services, flags) by module name")
      ->option_text("FILE");
  commands.push_back({buildSub, [build] { return RunBuild(*build); }});

  auto sign = std::make_shared<TSignOptions>();
  CLI::App* signSub = group.add_subcommand(
      "sign",
      "Write FILE.minisig: a minisign signature (prehashed; trusted comment with the signing "
      "time, the file name and the channel, if one is named) made with a secret key from "
      "`minisign -G`");
  signSub->add_option("FILE", sign->File, "Catalogue to sign (download/orvadll/meta.json)")
      ->required();
  signSub->add_option("--key", sign->Key, "minisign secret key file")
      ->option_text("FILE")
      ->required();
  signSub
      ->add_option("--password-file", sign->PasswordFile,
                   "Read the secret key's password from the first line of FILE instead of "
                   "asking on the terminal")
      ->option_text("FILE");
  signSub
      ->add_option("--channel", sign->Channel,
                   "Sign for channel NAME (\"channel:NAME\" in the trusted comment): installers "
                   "keep a separate rollback history per key and channel, and a deployment may "
                   "require a channel per mirror ([Security] WorkingChannel=, "
                   "DevelopmentChannel=)")
      ->option_text("NAME");
  commands.push_back({signSub, [sign] { return RunSign(*sign); }});
}

}  // namespace orva::cli
