// Unpacks one zip archive into a folder with the engine's extraction (the
// overwrite mode of a module whose files are always replaced) and prints the
// wall time in seconds. bench/extraction runs it alternately with bsdtar and
// unzip.
//
//   orva-bench-extract ZIP FOLDER
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "installer/archive/zip_extractor.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orva-bench-extract ZIP FOLDER\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    orva::archive::ExtractZip(argv[1], std::filesystem::path(argv[1]).filename().string(), argv[2],
                              orva::archive::TOverwriteMode::omAlways);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", seconds.count());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "extraction failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
