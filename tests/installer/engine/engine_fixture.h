// A whole install engine in a test: fixture HTTP server, sandboxed install
// root, recording OS layer, recording progress table and a test main loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "installer/engine_session.h"
#include "installer/install_manager.h"
#include "tests/support/engine/recording_os.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"

namespace orva::test {

// Status codes with each run of progress values folded into one PROGRESS.
inline constexpr int32_t PROGRESS = -1;
std::vector<int32_t> Course(const std::vector<int32_t>& statuses);

class EngineTest : public Sandbox {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A module served at /files/<file> with `body`.
  TModuleInfo Served(const std::string& name, const std::string& type, const std::string& file,
                     const std::string& body, const std::string& description = "");
  // Serves `body` in pieces with pauses, so the download takes a while.
  void ServeSlowly(const std::string& file, const std::string& body, size_t pieces = 8);

  // Clear, AddDownloadItem for `items`, Prepare, Start; serves the main loop
  // until the completion callback has run and every thread has ended.
  void Run(const std::vector<int32_t>& items);
  void PrepareAndStart(const std::vector<int32_t>& items);
  void WaitForEnd();

  std::vector<int32_t> RowCourse(int32_t row) const;
  std::string Cell(int32_t row, int32_t column) const;
  std::vector<std::string> Files() const;  // relative paths under the root

  HttpFixture server_;
  RecordingOs os_;
  TestMainLoop loop_;
  RecordingView view_{loop_};
  // Filled by the completion callback, on the main thread.
  int callbacks_ = 0;
  int32_t partCount_ = -1;
  std::vector<std::string> errors_;
  // Last, so that its run ends before the OS layer and the loop go; attached
  // from SetUp to TearDown.
  TEngineSession session_;
  std::optional<TAttachedSession> attached_;
};

}  // namespace orva::test
