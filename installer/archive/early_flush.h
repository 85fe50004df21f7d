// Starts the disk on an archive's files while the rest are still being
// written. The files are flushed once, all together, before any takes its
// name; until then the kernel holds them in memory (far below the level at
// which it starts writing on its own), so that flush used to wait for the
// whole archive while the disk had idled during the writing. A thread of its
// own flushes the root's filesystem each time enough new data is written; the
// writers never wait for it. The flush before the renames stays, and is the
// one that counts: this one only leaves it less to do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orva::archive {

class TEarlyFlush {
 public:
  // `fd`: any open file or folder on the filesystem; `written`: the bytes
  // the writers have written so far.
  TEarlyFlush(int fd, const std::atomic<uint64_t>& written);
  ~TEarlyFlush();  // stops without a last flush
  TEarlyFlush(const TEarlyFlush&) = delete;
  TEarlyFlush& operator=(const TEarlyFlush&) = delete;

 private:
  void Run(const std::stop_token& stop);

  int fd_;
  const std::atomic<uint64_t>& written_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: started when the rest is ready
};

}  // namespace orva::archive
