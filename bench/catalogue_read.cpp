// Reading a large catalogue: the engine's reader (FromJSON, text to TMeta)
// against the DOM parse of the same text by nlohmann/json and RapidJSON. The
// sides run alternately in each round; each side's time in a round is the
// total of a few repetitions, and the ratios are reported as medians over the
// rounds.
//
//   orva-bench-catalogue [MODULES] [ROUNDS]     defaults: 10000 modules, 11 rounds
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalogue/meta_json.h"

namespace {

// Each timing averages this many reads by one side.
constexpr int kRepetitions = 5;

// A catalogue shaped like a real one: a few services and viewers, then the
// modules, with every member set and realistic lengths.
orva::TMeta GenerateCatalogue(int modules) {
  // Members vary with i by fixed moduli, so flags and lengths differ across modules, while a given
  // count always yields the same catalogue.
  const auto entry = [](const std::string& kind, int i) {
    orva::TModuleInfo m;
    m.name = kind + "Module" + std::to_string(i);
    m.description = "ORVA " + kind + " module number " + std::to_string(i) +
                    ": reports, journals and the exchange with the accounting ledger";
    m.url = "https://mirror.example.org/download/orvadll/files/" + m.name + ".zip";
    // i = 5 gives the version "4.5.5.1005".
    m.version = "4." + std::to_string(i % 17) + "." + std::to_string(i % 101) + "." +
                std::to_string(1000 + i);
    m.minServiceCompability = "4.2.0.0";
    m.isMain = i % 50 == 0;
    m.required = i % 7 == 0;
    m.moduleType = i % 3 == 0 ? "archive" : "dll";
    m.autorun = i % 11 == 0;
    m.runparams = i % 11 == 0 ? "/silent /norestart" : "";
    m.overwrite = i % 2 == 0;
    m.autoremove = i % 5 == 0;
    m.checkWinService = i % 4 == 0 ? "OrvaCore" : "";
    m.hidden = i % 13 == 0;
    m.winservicename = "";
    if (i % 9 == 0) m.dependencyServices = {"OrvaCore", "OrvaScheduler"};
    // Every second module carries a 64-character digest.
    m.sha256 = i % 2 == 0 ? std::string(64, 'a') : "";
    return m;
  };
  orva::TMeta meta;
  meta.DataBase = entry("Database", 0);
  for (int i = 0; i < 5; ++i) {
    orva::TModuleInfo s = entry("Service", i);
    s.moduleType = "service";
    s.winservicename = "OrvaService" + std::to_string(i);
    s.serviceinstallcmd = "install " + s.winservicename;
    s.serviceuninstallcmd = "uninstall " + s.winservicename;
    meta.Services.push_back(s);
  }
  for (int i = 0; i < 5; ++i) meta.Viewers.push_back(entry("Viewer", i));
  for (int i = 0; i < modules; ++i) meta.Modules.push_back(entry("", i));
  return meta;
}

// Returns seconds per read: the total over kRepetitions divided by kRepetitions.
double SecondsOf(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRepetitions; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         kRepetitions;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // An even count averages the middle pair: 1, 2, 3, 4 give 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Exits with 1, ending the whole benchmark at the first wrong read.
void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so such arguments fall into the usage message
  // below.
  const int modules = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
  if (modules <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: orva-bench-catalogue [MODULES] [ROUNDS]\n");
    return 2;
  }
  const orva::TMeta expected = GenerateCatalogue(modules);
  const std::string text = orva::AsJSON(expected);
  // Only the modules are counted; services, viewers and the database entry are not part of the
  // checked size.
  const size_t total = expected.Modules.size();
  std::printf("catalogue: %d modules, %zu bytes of JSON, %d rounds of %d reads per side\n", modules,
              text.size(), rounds, kRepetitions);
  // The generated catalogue must survive AsJSON then FromJSON unchanged before any timing, so that
  // a reader giving wrong results is never timed.
  if (orva::FromJSON(text) != expected) Fail("FromJSON did not read back the generated catalogue");

  std::vector<double> engine, nlohmannTimes, rapid, vsNlohmann, vsRapid;
  // Each round times the three sides in the same order: engine, nlohmann, RapidJSON.
  for (int r = 0; r < rounds; ++r) {
    const double e = SecondsOf([&] {
      // Each side checks its module count, which uses the parsed result and stops the run on a
      // wrong read.
      if (orva::FromJSON(text).Modules.size() != total) Fail("FromJSON: wrong module count");
    });
    const double n = SecondsOf([&] {
      if (nlohmann::json::parse(text)["modules"].size() != total) Fail("nlohmann: wrong count");
    });
    const double j = SecondsOf([&] {
      // A fresh Document for each read, so every read parses into an empty document.
      rapidjson::Document document;
      document.Parse(text.data(), text.size());
      if (document.HasParseError() || document["modules"].Size() != total)
        Fail("RapidJSON: parse failed");
    });
    std::printf(
        "round %2d: FromJSON %.2f ms, nlohmann::json::parse %.2f ms, "
        "rapidjson::Document::Parse %.2f ms\n",
        r + 1, e * 1e3, n * 1e3, j * 1e3);
    engine.push_back(e);
    nlohmannTimes.push_back(n);
    rapid.push_back(j);
    // Ratios are taken per round, between sides timed back to back; a ratio below 1 means the
    // engine's reader was faster.
    vsNlohmann.push_back(e / n);
    vsRapid.push_back(e / j);
  }
  std::printf("median FromJSON %.2f ms, nlohmann %.2f ms, RapidJSON %.2f ms\n",
              Median(engine) * 1e3, Median(nlohmannTimes) * 1e3, Median(rapid) * 1e3);
  // What is printed is the median of the per-round ratios, not the ratio of the medians printed
  // above.
  std::printf("median ratio FromJSON / nlohmann::json::parse: %.3f (target <= 1.0)\n",
              Median(vsNlohmann));
  std::printf("median ratio FromJSON / rapidjson::Document::Parse: %.3f\n", Median(vsRapid));
  return 0;
}
