#include "app/cli/catalogue_command.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/cli/exit_codes.h"
#include "catalogue/error.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "integrity/catalogue_fetch.h"

namespace orva::cli {

namespace {

struct TCatalogueOptions {
  std::string File;
  std::string Mirror;
  bool FromMirror = false;
  std::string VerifyKey;
};

// A public key file, or the key's base64 line itself.
integrity::TPublicKey PublicKeyOf(const std::string& keyOrFile) {
  std::error_code ec;
  std::string text = keyOrFile;
  if (std::filesystem::is_regular_file(keyOrFile, ec)) {
    std::ifstream in(keyOrFile, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("Cannot read " + keyOrFile);
  }
  try {
    return integrity::ParsePublicKey(text);
  } catch (const std::exception&) {
    throw Error("--verify-key: \"" + keyOrFile +
                "\" is neither a minisign public key nor a file holding one");
  }
}

// The one place that decides where the catalogue comes from; further sources
// (a mirror) become options of the subcommand and branches here.
TMeta ReadCatalogue(const TCatalogueOptions& options) {
  if (options.VerifyKey.empty()) {
    if (options.FromMirror) return TMetaManager::GetMeta(options.Mirror);
    return TMetaManager::GetMetaFromFile(options.File);
  }
  integrity::TCatalogueTrust trust;
  trust.Key = PublicKeyOf(options.VerifyKey);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  integrity::TAcceptedCatalogue accepted =
      options.FromMirror ? integrity::FetchCatalogue(options.Mirror, trust, std::nullopt, now)
                         : integrity::ReadCatalogueFile(options.File, trust, std::nullopt, now);
  std::fprintf(stderr, "orva-install: good signature by key %s, signed at %s\n",
               integrity::KeyIdText(trust.Key->KeyId).c_str(),
               integrity::UtcTimeText(*accepted.SignedAt).c_str());
  return std::move(accepted.Meta);
}

int RunCatalogue(const TCatalogueOptions& options) {
  try {
    std::string text = AsJSON(ReadCatalogue(options));
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      throw Error("Cannot write to standard output");
    }
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitCatalogue;
  }
}

}  // namespace

void AddCatalogueCommand(CLI::App& app, TCommands& commands) {
  auto options = std::make_shared<TCatalogueOptions>();
  CLI::App* sub = app.add_subcommand(
      "catalogue", "Read a catalogue file and print it as one line of compact JSON");
  CLI::Option* file = sub->add_option("FILE", options->File, "Catalogue file (meta.json)");
  CLI::Option* mirror = sub->add_option(
      "--mirror", options->Mirror,
      "Fetch the catalogue from this mirror instead (URL/download/orvadll/meta.json)");
  file->excludes(mirror);
  sub->add_option("--verify-key", options->VerifyKey,
                  "Check the catalogue's minisign signature (FILE.minisig, or the mirror's "
                  "meta.json.minisig) with this public key (its base64 line or its .pub file); "
                  "a signed catalogue must give every module a sha256")
      ->option_text("KEY");
  sub->require_option(1);
  commands.push_back({sub, [options, mirror] {
                        options->FromMirror = mirror->count() > 0;
                        return RunCatalogue(*options);
                      }});
}

}  // namespace orva::cli
