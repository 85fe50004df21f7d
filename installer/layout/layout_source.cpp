/*
 * Serves module files from an offline layout through the download interface a mirror uses. The URL
 * is looked up in the layout's index, and the copy must be a regular file of the indexed size. Its
 * bytes are then streamed in blocks into the target while progress events report them, and every
 * failure becomes a false return carrying its message.
 */
#include "installer/layout/layout_source.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "api/http_progress.h"
#include "core/error.h"
#include "os/files.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"
#include "os/posix/whole_file.h"

namespace orva::layout {

namespace sys = os::posix::sys;

bool TLayoutSource::Download(const std::string& Url, api::TFileTarget& Target,
                             std::string& ErrorStr, const api::TProgressEvent& Progress,
                             const api::TLengthEvent& Length, std::stop_token Stop,
                             const api::TRetryEvent&) {
  api::TIdHttpProgress progress;
  progress.SetProgEvent(Progress);
  progress.SetLengthEvent(Length);
  // Set only once the size is checked and HTTPWorkBegin is about to run, so HTTPWorkEnd is called
  // only for a transfer that was begun.
  bool begun = false;
  std::string failure;
  try {
    const TLayoutEntry* entry = FLayout.Find(Url);
    if (entry == nullptr)
      throw Error("The offline layout " + FLayout.Folder + " holds no copy of " + Url);
    const std::string copy = FLayout.PathOf(*entry);
    const auto unreadable = [&](const std::string& reason) {
      return Error("Cannot read " + copy + " (the offline layout's copy of " + Url +
                   "): " + reason);
    };
    // Opened without blocking and read only as a regular file: a FIFO in a
    // copy's place is an error, never a wait.
    const os::posix::UniqueFd in(sys::OpenAt(AT_FDCWD, copy.c_str(), os::posix::ReadFlags()));
    if (!in) throw unreadable(os::posix::Reason(errno));
    int64_t size = 0;
    try {
      size = os::posix::RequireRegularFile(in.get(), copy).st_size;
    } catch (const os::TFileError& e) {
      throw unreadable(e.Reason());
    }
    // A copy whose length differs from the index is refused before any byte reaches the target.
    if (size != entry->Size)
      throw Error("The offline layout's copy of " + Url + " (" + copy + ") is " +
                  std::to_string(size) + " bytes long, not " + std::to_string(entry->Size));
    Target.Expect(static_cast<uint64_t>(size));
    begun = true;
    progress.HTTPWorkBegin(size);
    std::vector<char> block(1 << 20);
    int64_t done = 0;
    while (done < size) {
      if (Stop.stop_requested()) throw Error(api::kOperationAborted);
      const ssize_t n = sys::Read(in.get(), block.data(), block.size());
      // An interrupted read is simply retried. Reaching end of file before `size` bytes means the
      // copy shrank after it was checked.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw unreadable(os::posix::Reason(errno));
      if (n == 0) throw unreadable("it ended early");
      // The write is capped at the indexed size, so a copy that grew after the check contributes
      // only its first `size` bytes.
      const int64_t room = size - done;
      Target.Write(std::string_view(block.data(), static_cast<size_t>(std::min<int64_t>(n, room))));
      done += std::min<int64_t>(n, room);
      progress.HTTPWork(done);
    }
    Target.Flush();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (begun) {
    // A failure while ending progress replaces any earlier message.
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
