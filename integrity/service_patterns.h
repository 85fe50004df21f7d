// Which services a catalogue may name. A catalogue decides which services a
// run stops, starts and waits for (`winservicename`, `checkWinService`,
// `dependencyServices`); without a limit a mirror could stop any unit of the
// machine. The administrator lists shell-style patterns ("orva*", "Report?")
// and a catalogue naming anything else is refused before anything runs.
// Names are matched trimmed and without regard to letter case, as the
// installer finds services.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/module_info.h"

namespace orva::integrity {

class TServicePatterns {
 public:
  TServicePatterns() = default;
  // Patterns separated by commas and/or blanks; throws orva::Error for a
  // pattern that cannot be a service name pattern (a "/" in it).
  static TServicePatterns Parse(std::string_view text);

  // No patterns: every service is allowed (no limit set).
  bool Empty() const { return patterns_.empty(); }
  bool Allows(std::string_view service) const;
  const std::vector<std::string>& Patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};

// Every service name in `meta` (all lists, each module's three service
// fields), trimmed, without duplicates, in order of first appearance.
std::vector<std::string> ServicesNamed(const TMeta& meta);

// Throws orva::Error naming every service of `meta` that `patterns` do not
// allow, when there are any and `patterns` is not empty. `where` names the
// catalogue in the message.
void CheckServices(const TMeta& meta, const TServicePatterns& patterns, const std::string& where);

}  // namespace orva::integrity
