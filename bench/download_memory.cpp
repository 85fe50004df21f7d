// Downloads one URL into a file through GetFileStreamProgress and reports the
// process's resident memory along the way, to show that a download streams
// to disk instead of collecting in memory.
//
//   orva-bench-download URL FILE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "api/rest_request.h"

namespace {

// Resident set size in KiB, from the kernel's view of this process.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: orva-bench-download URL FILE\n";
    return 2;
  }
  orva::api::GlobalInit();
  const long before = ResidentKiB();
  long atTen = -1, peak = before;
  int32_t last = -1;
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  const bool ok = orva::api::RestRequest(std::make_shared<orva::api::THttpClient>())
                      ->Ref()
                      .GetFileStreamProgress(argv[1], argv[2], {}, error, [&](int32_t percent) {
                        if (percent == last) return;
                        last = percent;
                        const long rss = ResidentKiB();
                        if (rss > peak) peak = rss;
                        if (atTen < 0 && percent >= 10) atTen = rss;
                      });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::cerr << "download failed: " << error << "\n";
    return 1;
  }
  std::ifstream file(argv[2], std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<double>(file.tellg());
  std::printf("bytes %.0f in %.2f s (%.0f MiB/s)\n", bytes, seconds, bytes / seconds / 1048576.0);
  std::printf("resident KiB: before %ld, at 10%% %ld, peak while downloading %ld, after %ld\n",
              before, atTen, peak, ResidentKiB());
  return 0;
}
