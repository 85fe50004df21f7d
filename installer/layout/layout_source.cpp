#include "installer/layout/layout_source.h"

#include <fstream>
#include <vector>

#include "api/http_progress.h"
#include "core/error.h"

namespace orva::layout {

bool TLayoutSource::Download(const std::string& Url, const std::string& FileName,
                             std::string& ErrorStr, const api::TProgressEvent& Progress,
                             const std::function<bool()>& Abort, const api::TRetryEvent&) {
  // Like the client: the target is created first, outside the failure trap.
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  if (!out) throw Error("Cannot create file \"" + FileName + "\"");

  api::TIdHttpProgress progress;
  progress.SetProgEvent(Progress);
  bool begun = false;
  std::string failure;
  try {
    const TLayoutEntry* entry = FLayout.Find(Url);
    if (entry == nullptr)
      throw Error("The offline layout " + FLayout.Folder + " holds no copy of " + Url);
    const std::string copy = FLayout.PathOf(*entry);
    std::ifstream in(copy, std::ios::binary);
    if (!in) throw Error("Cannot read " + copy + " (the offline layout's copy of " + Url + ")");
    in.seekg(0, std::ios::end);
    const int64_t size = in.tellg();
    in.seekg(0);
    if (size != entry->Size)
      throw Error("The offline layout's copy of " + Url + " (" + copy + ") is " +
                  std::to_string(size) + " bytes long, not " + std::to_string(entry->Size));
    begun = true;
    progress.HTTPWorkBegin(size);
    std::vector<char> block(1 << 20);
    int64_t done = 0;
    while (done < size) {
      if (Abort && Abort()) throw Error(api::kOperationAborted);
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const auto n = in.gcount();
      if (n <= 0) throw Error("Cannot read " + copy);
      if (!out.write(block.data(), n)) throw Error("Cannot write to file \"" + FileName + "\"");
      done += n;
      progress.HTTPWork(done);
    }
    if (!out.flush()) throw Error("Cannot write to file \"" + FileName + "\"");
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (begun) {
    try {
      progress.HTTPWorkEnd();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (failure.empty()) return true;
  ErrorStr = failure;
  return false;
}

}  // namespace orva::layout
