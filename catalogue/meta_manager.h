// TMetaManager: where catalogues come from. GetMeta fetches a mirror's
// "meta.json"; GetMetaFromFile reads a catalogue saved as a file. Both give a
// new TMeta or throw orva::Error with the message of the failure (HTTP,
// file, syntax, "Invalid class typecast"); the caller's catalogue is never
// touched. Neither reads more than the size limit. Never instantiated.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "catalogue/module_info.h"
#include "json/json_class.h"

namespace orva::api {
class THttpClient;
}

namespace orva {

// The largest catalogue read unless the caller says otherwise
// ("[Network] MaxCatalogueMiB").
inline constexpr std::uint64_t kDefaultCatalogueLimitMiB = 64;
inline constexpr std::uint64_t kDefaultCatalogueLimit = kDefaultCatalogueLimitMiB << 20;

class TMetaManager : public TJSONClassConversions {
 public:
  TMetaManager() = delete;

  // Requests "<Mirror>/download/orvadll/meta.json" (Mirror inserted unchanged)
  // through `Client`, retrying transient failures as its settings ask
  // (FetchMirrorCatalogue in mirror_fetch.h); an empty body gives an empty
  // catalogue. A stop request ends the request within about a second, and a
  // wait between attempts at once, failing with "Operation aborted".
  // A catalogue larger than `Limit` bytes is refused before more is read
  // (TooLargeMessage; an endless stream ends there too).
  static TMeta GetMeta(std::shared_ptr<api::THttpClient> Client, const std::string& Mirror,
                       std::stop_token Stop = {}, std::uint64_t Limit = kDefaultCatalogueLimit);

  // Reads the whole file as 8-bit text in the system code page (UTF-8 on
  // POSIX; a byte-order mark is not recognised and so is not JSON). A file
  // that cannot be opened or read fails with the file name and the system's
  // reason; an empty file is an error.
  static TMeta GetMetaFromFile(const std::string& FileName,
                               std::uint64_t Limit = kDefaultCatalogueLimit);
  // The file's bytes as GetMetaFromFile reads them, refused past `Limit`
  // bytes (0: no limit) with TooLargeMessage.
  static std::string ReadCatalogueFile(const std::string& FileName, std::uint64_t Limit);

  // The refusal of a catalogue over `limit` bytes; `what` names it.
  static std::string TooLargeMessage(const std::string& what, std::uint64_t limit);
};

}  // namespace orva
