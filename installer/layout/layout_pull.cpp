/*
 * Fills or refreshes an offline layout folder from a mirror over HTTP. PullLayout builds a
 * TPuller, whose constructor loads any index already in the folder and records which relative
 * paths are taken. Run then fetches and parses the catalogue, fetches its signature when the
 * mirror has one, fetches each wanted module file, optionally writes a rebased catalogue, and
 * saves the index. Fetch handles every file: it keeps a copy that is whole and matches its
 * checksum, and otherwise downloads into a hidden file beside the copy, hashing as it goes. It
 * renames that file into place only when the download is complete and checked.
 */
#include "installer/layout/layout_pull.h"

#include <filesystem>
#include <set>

#include "api/file_target.h"
#include "api/rest_request.h"
#include "catalogue/catalogue_address.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "core/error.h"
#include "core/utf8.h"
#include "installer/file_digest.h"
#include "installer/layout/layout_index.h"
#include "installer/layout/layout_rebase.h"
#include "installer/module_files.h"
#include "os/files.h"
#include "os/posix/file_replacement.h"

namespace orva::layout {

namespace fs = std::filesystem;

namespace {

// The mirror has no such file.
bool IsNotFound(const api::TResponseInfo& response) { return response.Status == 404; }

std::string ReadCatalogue(const std::string& file, std::uint64_t limit) {
  try {
    return os::ReadWholeFile(file, limit);
  } catch (const os::TFileError& e) {
    throw Error("Cannot read " + file + ": " + e.Reason());
  }
}

// The URLs whose copies the layout must hold, in catalogue order, once each.
std::vector<std::pair<std::string, std::string>> WantedFiles(const TMeta& meta,
                                                             const TPullRequest& request) {
  // A Select callback replaces the default choice. By default the order is database, services,
  // viewers, then modules, and a repeated trimmed URL keeps the checksum of its first occurrence.
  std::vector<PModuleInfo> entries;
  if (request.Select) {
    entries = request.Select(meta);
  } else {
    entries.push_back(&meta.DataBase);
    for (const auto& m : meta.Services) entries.push_back(&m);
    for (const auto& m : meta.Viewers) entries.push_back(&m);
    for (const auto& m : meta.Modules) entries.push_back(&m);
  }
  std::vector<std::pair<std::string, std::string>> urls;  // url, sha256
  std::set<std::string> seen;
  for (PModuleInfo m : entries) {
    const std::string url = TrimText(m->url);
    if (url.empty() || !seen.insert(url).second) continue;
    urls.emplace_back(url, TrimText(m->sha256));
  }
  return urls;
}

class TPuller {
 public:
  TPuller(const TPullRequest& request, const TPullEvents& events)
      : request_(request), events_(events) {
    // An existing index is loaded so that earlier copies can be kept or requested conditionally,
    // but its Folder and Mirror are overwritten by the request's. Seeding usedPaths_ stops a new
    // URL from taking a path an old one holds.
    os::ForceDirectories(request.Folder);
    if (IsLayoutFolder(request.Folder)) layout_ = LoadLayout(request.Folder);
    layout_.Folder = request.Folder;
    layout_.Mirror = request.Mirror;
    for (const auto& [url, entry] : layout_.Files) usedPaths_[entry.Path] = url;
  }

  TPullSummary Run() {
    bool catalogueRead = false;
    try {
      const std::string catalogueUrl = CatalogueAddress(request_.Mirror);
      Fetch(catalogueUrl, "", false);
      // CatalogueUrl is set only after the catalogue is fetched, so a failure before that point
      // saves no index.
      layout_.CatalogueUrl = catalogueUrl;
      // Find is non-null here, because a non-optional Fetch either records an entry or throws.
      const std::string catalogue =
          ReadCatalogue(layout_.PathOf(*layout_.Find(catalogueUrl)), request_.CatalogueLimit);
      const TMeta meta = FromJSON(utf8::Decode(catalogue));
      catalogueRead = true;

      // A signature beside the catalogue travels with it; none is no error.
      const std::string signatureUrl = SignatureAddress(catalogueUrl);
      // For the signature, a 404 makes Fetch forget any old copy and return false, and
      // SignatureUrl then stays empty.
      layout_.SignatureUrl = Fetch(signatureUrl, "", true) ? signatureUrl : std::string();

      for (const auto& [url, sha256] : WantedFiles(meta, request_)) Fetch(url, sha256, false);
      if (!request_.RebaseUrl.empty())
        WriteRebasedCatalogue(layout_, catalogue, request_.RebaseUrl);
    } catch (const std::exception& e) {
      // Entries kept or fetched before the failure are saved, so a later pull can reuse them. The
      // flag tells whether the failure came before the catalogue was parsed.
      if (!layout_.CatalogueUrl.empty()) SaveLayout(layout_);
      throw TPullFailure(e.what(), !catalogueRead);
    }
    SaveLayout(layout_);
    return summary_;
  }

 private:
  // False when `optional` and the mirror has no such file.
  bool Fetch(const std::string& url, const std::string& sha256, bool optional) {
    // The stop request is checked once per file, before any work on it.
    if (events_.Stop.stop_requested()) throw Error(api::kOperationAborted);
    TLayoutEntry entry;
    const TLayoutEntry* old = layout_.Find(url);
    const bool haveCopy = old != nullptr && CopyIsWhole(*old);
    if (haveCopy) {
      entry = *old;
      // A whole copy that matches the expected checksum is kept without contacting the mirror. A
      // copy that does not match is downloaded again unconditionally, because conditions are only
      // set when there is no checksum.
      if (!sha256.empty() && Sha256Matches(layout_.PathOf(*old), sha256)) {
        entry.Sha256 = sha256;
        return Keep(url, entry);
      }
    } else {
      entry.Path = PathFor(url);
    }

    const std::string target = layout_.PathOf(entry);
    os::ForceDirectories(os::ExtractFilePath(target));
    // Written beside the copy under a hidden name, hashed as it arrives, and
    // renamed over it only when whole and checked.
    os::posix::TFileReplacement copy(target);
    api::TFileTarget file(copy.fd(), copy.TempPath());
    TSha256Stream digest;
    if (!sha256.empty())
      file.Observe({[&digest](std::string_view bytes) { digest.Update(bytes); },
                    [&digest] { digest.Reset(); }});
    api::TCustomHeader conditions;
    // A conditional request is sent only for a whole copy without a checksum, using ETag in
    // preference to Last-Modified.
    if (haveCopy && sha256.empty()) {
      if (!old->ETag.empty())
        conditions = {"If-None-Match", old->ETag};
      else if (!old->LastModified.empty())
        conditions = {"If-Modified-Since", old->LastModified};
    }

    const auto client = api::RestRequest(request_.Client);
    client->Ref()
        .StopOn(events_.Stop)
        .Retrying(request_.Client->RetryPolicy(), [&](const api::TRetryNotice& n) {
          ++summary_.Retries;
          if (events_.Retry) events_.Retry(url, n);
        });
    std::string error;
    const bool ok =
        client->Ref().GetFileStreamProgress(url, file, conditions, error, [&](int32_t percent) {
          if (events_.Progress) events_.Progress(url, percent);
        });
    const api::TResponseInfo& response = client->Ref().LastResponse();
    // The temporary file is discarded first, so the existing copy stays untouched. A 304 keeps the
    // old entry as it was.
    if (!ok) {
      copy.Discard();
      if (haveCopy && response.Status == 304) return Keep(url, entry);
      // When an optional file is absent from the mirror, any stale copy is deleted along with its
      // entry.
      if (optional && IsNotFound(response)) {
        Forget(url);
        if (events_.Done) events_.Done(url, TPullAction::Absent, 0);
        return false;
      }
      throw Error(url + ": " + error);
    }
    // A checksum mismatch throws before Commit, so the download never replaces the copy.
    if (!sha256.empty() && !Sha256Equals(digest.Finish(), sha256))
      throw Error("The download of " + url + " does not match its SHA-256 checksum.");
    entry.Size = static_cast<int64_t>(file.Size());
    entry.ETag = response.ETag;
    entry.LastModified = response.LastModified;
    entry.Sha256 = sha256;
    copy.Commit();
    layout_.Files[url] = entry;
    // Recording the path lets a later URL with the same base path get a suffix instead of
    // overwriting this copy.
    usedPaths_[entry.Path] = url;
    ++summary_.Fetched;
    summary_.BytesFetched += entry.Size;
    if (events_.Done) events_.Done(url, TPullAction::Fetched, entry.Size);
    return true;
  }

  bool Keep(const std::string& url, const TLayoutEntry& entry) {
    layout_.Files[url] = entry;
    ++summary_.Unchanged;
    if (events_.Done) events_.Done(url, TPullAction::Unchanged, entry.Size);
    return true;
  }

  void Forget(const std::string& url) {
    if (const TLayoutEntry* old = layout_.Find(url)) {
      os::DeleteFile(layout_.PathOf(*old));
      usedPaths_.erase(old->Path);
      layout_.Files.erase(url);
    }
  }

  bool CopyIsWhole(const TLayoutEntry& entry) const {
    std::error_code ec;
    const auto size = fs::file_size(layout_.PathOf(entry), ec);
    // A missing file sets ec and counts as not whole, as does any size different from the recorded
    // one.
    return !ec && static_cast<int64_t>(size) == entry.Size;
  }

  // The URL's place in the layout; another URL already there gets a suffix.
  std::string PathFor(const std::string& url) {
    const std::string base = LayoutPathFor(url);
    std::string path = base;
    // A path already mapped to this same URL is reused. When another URL holds "files/h/f", this
    // tries "files/h/f~2", then "files/h/f~3", and so on.
    for (int n = 2; usedPaths_.count(path) && usedPaths_[path] != url; ++n)
      path = base + "~" + std::to_string(n);
    return path;
  }

  const TPullRequest& request_;
  const TPullEvents& events_;
  TLayout layout_;
  std::map<std::string, std::string> usedPaths_;  // path -> url
  TPullSummary summary_;
};

}  // namespace

TPullSummary PullLayout(const TPullRequest& Request, const TPullEvents& Events) {
  // Every transfer goes through the request's client, so a missing client is refused before
  // anything in the folder is touched.
  if (!Request.Client) throw Error("No HTTP client is set for the pull");
  return TPuller(Request, Events).Run();
}

}  // namespace orva::layout
