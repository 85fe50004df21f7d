// Test support for the wizard window: a window over a temporary install root,
// a catalogue source and a connection check that record what they are asked.
#pragma once

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/wizard/main_frm.h"
#include "catalogue/module_info.h"
#include "installer/database/connection_attempt.h"
#include "installer/engine_session.h"
#include "os/os_layer.h"

class QPushButton;

namespace orva::wizard::test {

// Accepts the (user, password) pairs listed in Accepted, and only for the
// database "Prod".
class TFakeConnection final : public database::IConnectionAttempt {
 public:
  bool Connect(const database::TConnectionRequest& request) override;

  std::set<std::pair<std::string, std::string>> Accepted;
  std::vector<database::TConnectionRequest> Requests;
  bool LastFailureIsTransport() const override { return Unreachable; }

  // Runs inside each attempt, on the check's thread: a test holds it there.
  std::function<void()> During;
  bool Unreachable = false;  // every failure is one of reaching the server
};

// Modules: 0 "Core" (main), 1 "Hidden" (hidden), 2 "Viewer Pack" (main),
// 3 "Reports" (optional), 4 "Audit" (required).
TMeta SampleCatalogue();

// Services do not exist; an existing file has version "1.0.0.0"; the free
// space is the real one.
class TFakeOs final : public os::IOperatingSystem {
 public:
  bool ServiceStart(const std::string&, const std::string&, std::stop_token = {}) override {
    return true;
  }
  bool ServiceStop(const std::string&, const std::string&, std::stop_token = {}) override {
    return true;
  }
  bool ServiceGetList(const std::string&, uint32_t, uint32_t, std::vector<std::string>&) override {
    return true;
  }
  bool ServiceInstalled(const std::string&) override { return false; }
  std::string FileVersion(const std::string& FileName) override;
  uint64_t FreeBytes(const std::string& Folder) override {
    return os::SystemOs().FreeBytes(Folder);
  }
  int32_t ShellExecute_AndWait(const std::string&, const std::string&, const std::string&,
                               const std::string&, uint16_t, bool, std::string&,
                               std::stop_token = {}) override {
    return -1;
  }
  // A program that says something, then cannot be started.
  int32_t ShellExecute_Captured(const std::string&, const std::string&, const std::string&,
                                const std::string&, uint16_t, std::string&,
                                os::TProgramOutput& Output, std::stop_token = {}) override {
    Output.Text = "about to start\n";
    return -1;
  }
};

// Clicks `button` and waits until a step the click started has ended (the
// catalogue fetch, the database check). False when it did not end in 30 s.
bool Press(TMainFrm& window, QPushButton* button);

struct THarnessOptions {
  bool Odbc = false;           // the database check through ODBC (FreeTDS), not Connection
  bool RealCatalogue = false;  // the catalogue through HTTP, not Catalogue
  std::string WorkingMirror = "http://127.0.0.1:1/working";
  std::string DevelopmentMirror = "http://127.0.0.1:1/development";
  std::function<void(TWizardEnvironment&)> Customize = {};  // changes the environment last
};

// Owns a wizard window whose install root is a fresh temporary folder.
class TWizardHarness {
 public:
  // With `odbc` the window checks the database through ODBC (FreeTDS) instead
  // of Connection.
  explicit TWizardHarness(bool odbc = false) : TWizardHarness(THarnessOptions{odbc}) {}
  explicit TWizardHarness(const THarnessOptions& options);
  ~TWizardHarness();

  TMainFrm& Window() { return *window_; }
  std::string Root() const;
  // Root() joined with `name`.
  std::string InRoot(const std::string& name) const;

  std::shared_ptr<TFakeConnection> Connection = std::make_shared<TFakeConnection>();
  std::vector<std::string> MetaRequests;
  std::string MetaFailure;  // when set, the catalogue request fails with it
  // How long the catalogue request takes; a stop request ends the wait with
  // "Operation aborted".
  std::chrono::milliseconds MetaDelay{0};
  TMeta Catalogue = SampleCatalogue();
  std::vector<QString> Errors;
  TFakeOs Os;
  // After the OS layer, so that a run of the session ends before it goes.
  TEngineSession Session;

 private:
  TAttachedSession attached_{Session};
  QTemporaryDir dir_;
  std::unique_ptr<TMainFrm> window_;
};

}  // namespace orva::wizard::test
