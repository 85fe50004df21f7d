// Installs plain-file modules from the given URLs with the install engine,
// headless, and prints the wall time of the run. A minimal front end: the
// main thread serves the engine's hand-offs and a table keeps the cells.
//
//   orva-bench-engine ROOT URL...
#include <chrono>
#include <iostream>

#include "api/rest_request.h"
#include "bench/cell_table.h"
#include "catalogue/meta_global.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "installer/queued_main_thread.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: orva-bench-engine ROOT URL...\n";
    return 2;
  }
  using orva::TInstallManager;
  orva::api::GlobalInit();
  orva::TQueuedMainThread mainThread;
  orva::bench::TCellTable table;
  orva::TEngineSession session;
  const orva::TAttachedSession attached(session);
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
  TInstallManager::WaitUntilIdle([&] { mainThread.Serve(std::chrono::milliseconds(5)); });
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::cout << seconds.count() << "\n";
  if (!done || errors != 0) {
    std::cerr << "run failed: " << errors << " errors\n";
    return 1;
  }
  return 0;
}
