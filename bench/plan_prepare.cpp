// Builds a 500-row install plan (Prepare) against a real systemd and prints
// how long each Prepare took. The program starts a private systemd in its own
// namespaces (the test harness's), with some of the catalogue's services
// present as units, and runs itself inside it; inside, a temporary install
// root holds installed files with real version resources, some up to date and
// some older, so every path of the plan's checks is taken.
//
//   orva-bench-plan PE_FILE [ROUNDS]     PE_FILE: a PE file of version 10.0.19041.1
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/cell_table.h"
#include "catalogue/meta_global.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "tests/support/systemd/systemd_namespace.h"

namespace {

namespace fs = std::filesystem;

constexpr int kServices = 100;  // half of them present as units
constexpr int kViewers = 100;   // half installed and up to date
constexpr int kModules = 300;   // a third up to date, a third older, a third missing
constexpr const char* kInstalledVersion = "10.0.19041.1";

std::string UnitName(int i) { return "orva-bench-" + std::to_string(i); }

void Install(const fs::path& pe, const fs::path& target) { fs::copy_file(pe, target); }

orva::TMeta PlanCatalogue(const fs::path& root, const fs::path& pe) {
  const auto entry = [](const std::string& name, const std::string& type) {
    orva::TModuleInfo m;
    m.name = name;
    m.description = "Module " + name + " of the planning benchmark";
    m.moduleType = type;
    m.version = kInstalledVersion;
    m.url = "http://127.0.0.1:9/" + name;
    return m;
  };
  orva::TMeta meta;
  for (int i = 0; i < kServices; ++i) {
    orva::TModuleInfo s = entry("Service" + std::to_string(i), "service");
    s.winservicename = UnitName(i);
    s.checkWinService = UnitName(i);
    meta.Services.push_back(s);
  }
  for (int i = 0; i < kViewers; ++i) {
    meta.Viewers.push_back(entry("Viewer" + std::to_string(i), "viewer"));
    if (i % 2 == 0) Install(pe, root / ("Viewer" + std::to_string(i) + ".exe"));
  }
  for (int i = 0; i < kModules; ++i) {
    orva::TModuleInfo m = entry("Module" + std::to_string(i), "dll");
    if (i % 3 == 1) m.version = "10.0.19041.2";  // newer than the installed file
    if (i % 3 != 2) Install(pe, root / (m.name + ".dll"));
    meta.Modules.push_back(m);
  }
  return meta;
}

int Inside(const fs::path& pe, int rounds) {
  const fs::path root = fs::temp_directory_path() / ("orva-bench-plan-" + std::to_string(getpid()));
  fs::create_directories(root);
  struct RemoveRoot {
    fs::path path;
    ~RemoveRoot() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeRoot{root};
  FILE* log = std::fopen((root / "Log.fdb").c_str(), "w");
  if (log != nullptr) std::fclose(log);

  using orva::TInstallManager;
  orva::ColumnMap = {0, 1, 2, 3};
  orva::TEngineSession session;
  const orva::TAttachedSession attached(session);
  TInstallManager::SetInstallRoot(root.string());
  orva::Meta = PlanCatalogue(root, pe);
  orva::bench::TCellTable table;
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    table.Reset();
    TInstallManager::Clear();
    for (int i = 0; i < kModules; ++i) TInstallManager::AddDownloadItem(i);
    const auto start = std::chrono::steady_clock::now();
    TInstallManager::Prepare(table);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    times.push_back(seconds.count());
    std::printf("round %d: Prepare of %d rows: %.1f ms (%d done, %d queued)\n", r + 1,
                table.RecordCount(), seconds.count() * 1e3, table.Rows(orva::STATUS_DONE),
                table.Rows(orva::STATUS_QUEUED));
  }
  TInstallManager::Clear();
  // Up to date: half the viewers, a third of the modules; installed: the
  // services whose units exist. Anything else means the checks did not run.
  const int expectedDone = kServices / 2 + kViewers / 2 + kModules / 3;
  if (table.RecordCount() != kServices + kViewers + kModules ||
      table.Rows(orva::STATUS_DONE) != expectedDone) {
    std::fprintf(stderr, "unexpected plan: %d rows, %d done (expected %d)\n", table.RecordCount(),
                 table.Rows(orva::STATUS_DONE), expectedDone);
    return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("median Prepare: %.1f ms, slowest %.1f ms (target < 1000 ms)\n",
              times[times.size() / 2] * 1e3, times.back() * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orva-bench-plan PE_FILE [ROUNDS]\n");
    return 2;
  }
  const fs::path pe = fs::absolute(argv[1]);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  try {
    if (orva::test::InsideSystemd()) return Inside(pe, rounds);
    const std::string why = orva::test::SystemdNamespace::Unavailable();
    if (!why.empty()) {
      std::fprintf(stderr, "cannot run: %s\n", why.c_str());
      return 3;
    }
    std::vector<orva::test::UnitFile> units;
    for (int i = 0; i < kServices / 2; ++i)
      units.push_back({UnitName(i) + ".service",
                       "[Unit]\nDefaultDependencies=no\n[Service]\nExecStart=/bin/sleep 600\n"});
    orva::test::SystemdNamespace systemd(units);
    const auto result = systemd.Run(
        {fs::read_symlink("/proc/self/exe").string(), pe.string(), std::to_string(rounds)},
        {std::string(orva::test::kInsideSystemdVariable) + "=1"});
    std::fputs(result.output.c_str(), stdout);
    return result.exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orva-bench-plan: %s\n", e.what());
    return 1;
  }
}
