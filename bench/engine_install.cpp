// Installs plain-file modules from the given URLs with the install engine,
// headless, and prints the wall time of the run. A minimal front end: the
// main thread serves the engine's hand-offs and a table keeps the cells.
//
//   orva-bench-engine ROOT URL...
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "api/rest_request.h"
#include "bench/cell_table.h"
#include "catalogue/meta_global.h"
#include "installer/install_manager.h"

namespace {

class QueueMainThread : public orva::IMainThread {
 public:
  bool IsMainThread() const override { return std::this_thread::get_id() == main_; }
  void RunAndWait(const std::function<void()>& call) override {
    if (IsMainThread()) return call();
    bool done = false;
    std::unique_lock lock(mutex_);
    queue_.push_back([&] {
      call();
      std::lock_guard inner(mutex_);
      done = true;
    });
    changed_.notify_all();
    changed_.wait(lock, [&] { return done; });
  }
  void Serve() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
    while (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      changed_.notify_all();
    }
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: orva-bench-engine ROOT URL...\n";
    return 2;
  }
  using orva::TInstallManager;
  orva::api::GlobalInit();
  QueueMainThread mainThread;
  orva::bench::TCellTable table;
  TInstallManager::SetMainThread(&mainThread);
  TInstallManager::SetInstallRoot(argv[1]);
  for (int i = 2; i < argc; ++i) {
    orva::TModuleInfo m;
    m.name = "m" + std::to_string(i - 2);
    m.moduleType = "module";
    m.description = m.name;
    m.url = argv[i];
    m.overwrite = true;
    orva::Meta.Modules.push_back(m);
  }
  TInstallManager::Clear();
  for (int i = 2; i < argc; ++i) TInstallManager::AddDownloadItem(i - 2);

  const auto start = std::chrono::steady_clock::now();
  TInstallManager::Prepare(table);
  bool done = false;
  size_t errors = 0;
  TInstallManager::Start([&] {
    mainThread.RunAndWait([&] {
      done = true;
      errors = TInstallManager::LastErrors().size();
    });
  });
  TInstallManager::WaitUntilIdle([&] { mainThread.Serve(); });
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::cout << seconds.count() << "\n";
  if (!done || errors != 0) {
    std::cerr << "run failed: " << errors << " errors\n";
    return 1;
  }
  return 0;
}
