// Every key of the deployment settings file, described once: its section,
// its name, its default and what it means. The manual page
// orva-deployment.ini(5) is written from this table at build time and the
// README's table of the deployment file is checked against it, so the three
// cannot drift apart. Texts are Markdown as the README shows them (`code`
// spans, links); the page generator turns them into roff. Read-only data,
// safe from any thread.
#pragma once

#include <span>

namespace orva {

struct TDeploymentKey {
  const char* Section;  // "Install"
  const char* Keys;     // "Root", or keys that share a row: "Login1User, Login1Password"
  const char* Default;  // as the README shows it: "`10`", "empty", "—" for none
  const char* Meaning;
};

// In the order of the file's sections and of the README's table.
std::span<const TDeploymentKey> DeploymentKeys();

}  // namespace orva
