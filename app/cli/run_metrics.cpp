/*
 * Renders a run's outcome as a Prometheus text file and replaces the file whole. MetricsText
 * builds one gauge after another, each with its HELP and TYPE header. WriteMetrics turns file
 * errors into orva::Error that names the path.
 */
#include "app/cli/run_metrics.h"

#include <map>

#include "core/error.h"
#include "os/files.h"

namespace orva::cli {
namespace {

// Gives fractional seconds since the Unix epoch.
double Seconds(std::chrono::system_clock::time_point when) {
  return std::chrono::duration<double>(when.time_since_epoch()).count();
}

std::string Number(double value) {
  char text[64];
  // Uses three decimals: 1.5 prints as "1.500".
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

void Gauge(std::string& out, const std::string& name, const std::string& help) {
  out += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

}  // namespace

std::string MetricsText(const TRunOutcome& outcome, int status) {
  const TRunContext& run = outcome.Context;
  std::string out;
  Gauge(out, "orva_install_last_run_start_time_seconds", "When the last run began (Unix time).");
  out += "orva_install_last_run_start_time_seconds " + Number(Seconds(run.StartedAt)) + "\n";
  Gauge(out, "orva_install_last_run_end_time_seconds", "When the last run ended (Unix time).");
  out += "orva_install_last_run_end_time_seconds " + Number(Seconds(run.EndedAt)) + "\n";
  Gauge(out, "orva_install_last_run_duration_seconds", "How long the last run took.");
  out += "orva_install_last_run_duration_seconds " +
         Number(std::chrono::duration<double>(run.EndedAt - run.StartedAt).count()) + "\n";
  Gauge(out, "orva_install_last_run_outcome", "1 for the last run's outcome, 0 for the others.");
  // Every outcome word gets its own series; exactly one reads 1 when Outcome is one of these
  // words, and all read 0 otherwise.
  for (const char* word : {"success", "up-to-date", "failed", "cancelled", "unchanged"})
    out += std::string("orva_install_last_run_outcome{outcome=\"") + word + "\"} " +
           (outcome.Outcome == word ? "1" : "0") + "\n";
  Gauge(out, "orva_install_last_run_exit_status", "The last run's exit status.");
  out += "orva_install_last_run_exit_status " + std::to_string(status) + "\n";
  // Every state is listed, so a state that had no row reads 0, not absent.
  std::map<std::string, int> states;
  for (const char* word : {"installed", "updated", "up-to-date", "kept", "skipped", "failed",
                           "cancelled", "not-started"})
    states[word] = 0;
  // Plan entries are paired with rows only when the two lists have the same length; otherwise
  // FinalState gets no plan entry.
  const bool planned = outcome.Plan.size() == outcome.Rows.size();
  for (size_t i = 0; i < outcome.Rows.size(); ++i)
    ++states[FinalState(outcome.Rows[i], planned ? &outcome.Plan[i] : nullptr)];
  Gauge(out, "orva_install_last_run_rows", "Rows of the last run by final state.");
  // std::map prints the states in alphabetical order, not the order they were listed in.
  for (const auto& [state, count] : states)
    out += "orva_install_last_run_rows{state=\"" + state + "\"} " + std::to_string(count) + "\n";
  uint64_t bytes = 0;
  // Bytes are summed over every row, in 64 bits.
  for (const TConsoleRow& row : outcome.Rows) bytes += row.State.Bytes;
  Gauge(out, "orva_install_last_run_bytes", "Bytes the last run's downloads received.");
  out += "orva_install_last_run_bytes " + std::to_string(bytes) + "\n";
  // This gauge is left out entirely when the catalogue's signing time is unknown.
  if (run.CatalogueSignedAt) {
    Gauge(out, "orva_install_catalogue_signed_time_seconds",
          "When the catalogue the last run used was signed (Unix time).");
    out += "orva_install_catalogue_signed_time_seconds " + std::to_string(*run.CatalogueSignedAt) +
           "\n";
  }
  return out;
}

void WriteMetrics(const std::string& path, const TRunOutcome& outcome, int status) {
  try {
    const std::string text = MetricsText(outcome, status);
    // Exact asks for mode 0644 exactly, whatever the process umask would give.
    os::WriteFileReplacing(path, text, 0644, os::TModeRule::Exact);
  } catch (const os::TFileError& e) {
    throw Error("Cannot write the metrics file " + path + ": " + e.Reason());
  }
}

}  // namespace orva::cli
