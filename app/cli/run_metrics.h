// The outcome of a run as a Prometheus text file, for node_exporter's
// textfile collector: written whole under a temporary name and renamed, so
// the collector never reads half a file. Metrics are gauges about the last
// run; each run replaces the file.
#pragma once

#include <string>

#include "app/cli/run_report.h"

namespace orva::cli {

// The text exposition of `outcome`, ended by the exit status `status`.
std::string MetricsText(const TRunOutcome& outcome, int status);

// Writes MetricsText to `path` atomically, readable by all (mode 0644: the
// collector runs as another user; no address or secret is in it). Throws
// orva::Error when it cannot.
void WriteMetrics(const std::string& path, const TRunOutcome& outcome, int status);

}  // namespace orva::cli
