#include "installer/archive/early_flush.h"

#include <chrono>

#include "os/posix/file_calls.h"

namespace orva::archive {
namespace {

// New data that starts a flush, and how often the writers' count is read.
constexpr uint64_t kFlushEvery = 64 << 20;
constexpr auto kLook = std::chrono::milliseconds(20);

}  // namespace

TEarlyFlush::TEarlyFlush(int fd, const std::atomic<uint64_t>& written)
    : fd_(fd), written_(written), thread_([this](std::stop_token stop) { Run(stop); }) {}

TEarlyFlush::~TEarlyFlush() {
  thread_.request_stop();
  wake_.notify_all();
}

void TEarlyFlush::Run(const std::stop_token& stop) {
  uint64_t flushed = 0;
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    wake_.wait_for(lock, stop, kLook, [] { return false; });
    if (stop.stop_requested()) break;
    const uint64_t written = written_.load();
    if (written - flushed < kFlushEvery) continue;
    lock.unlock();
    // A failure here changes nothing: the flush before the renames reports it.
    os::posix::sys::Syncfs(fd_);
    flushed = written;
    lock.lock();
  }
}

}  // namespace orva::archive
