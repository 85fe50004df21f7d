// orva-tds-responder: runs the SQL Server login responder until SIGTERM or
// SIGINT. Prints the port it listens on (one line) once it accepts logins.
//   orva-tds-responder [--port N] --account user:password:database ...
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "tests/support/tds/tds_responder.h"

int main(int argc, char** argv) {
  CLI::App app{"SQL Server login responder on 127.0.0.1"};
  int port = 0;
  std::vector<std::string> accountSpecs;
  app.add_option("--port", port, "TCP port; 0 picks a free one")->check(CLI::Range(0, 65535));
  app.add_option("--account", accountSpecs,
                 "user:password:database (the password may contain ':')");
  CLI11_PARSE(app, argc, argv);

  std::vector<orva::test::tds::Account> accounts;
  for (const auto& spec : accountSpecs) {
    const auto first = spec.find(':');
    const auto last = spec.rfind(':');
    if (first == std::string::npos || first == last) {
      std::cerr << "orva-tds-responder: an account is user:password:database\n";
      return 2;
    }
    accounts.push_back(
        {spec.substr(0, first), spec.substr(first + 1, last - first - 1), spec.substr(last + 1)});
  }

  // Block the stop signals before any thread starts so that only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    orva::test::tds::TdsResponder responder(std::move(accounts), static_cast<std::uint16_t>(port));
    std::cout << responder.Port() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    responder.Stop();
  } catch (const std::exception& e) {
    std::cerr << "orva-tds-responder: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
