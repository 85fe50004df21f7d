/*
 * Sets up and tears down a whole install engine around each test. SetUp starts the file server,
 * resets the column map and catalogue, and attaches the session to the test loop, the recording OS
 * layer and the sandbox root. Run drives Clear, AddDownloadItem, Prepare and Start, then serves
 * the main loop until the completion body has copied its counts into the fixture's fields and no
 * thread runs. RowCourse, Cell and Files read the results afterwards. TearDown cancels and serves
 * the loop until the run has let go, and only then detaches the session.
 */
#include "tests/installer/engine/engine_fixture.h"

#include <algorithm>
#include <filesystem>

#include "catalogue/meta_global.h"

namespace orva::test {

// Maps every status from 0 to 100 to PROGRESS and drops a PROGRESS that follows another, so {202,
// 0, 40, 100, 202, 200} becomes {202, P, 202, 200}, however many ticks a transfer made.
std::vector<int32_t> Course(const std::vector<int32_t>& statuses) {
  std::vector<int32_t> out;
  for (const int32_t s : statuses) {
    const int32_t token = s >= 0 && s <= 100 ? PROGRESS : s;
    if (token == PROGRESS && !out.empty() && out.back() == PROGRESS) continue;
    out.push_back(token);
  }
  return out;
}

void EngineTest::SetUp() {
  Sandbox::SetUp();
  server_.SetPieceGap(std::chrono::milliseconds(30));
  server_.Start();
  // Unusual positions, so a write to the wrong column shows.
  ColumnMap = TColumnMap{3, 1, 0, 2};
  Meta = TMeta{};
  attached_.emplace(session_);
  session_.SetMainThread(&loop_);
  session_.SetOperatingSystem(&os_);
  session_.SetInstallRoot(Root().string());
  // Most tests want no database row; the plan tests remove it.
  WriteFile("root/Log.fdb", "");
}

// Serving the loop while waiting lets workers blocked on a main-thread call finish; detaching
// before this could leave a worker using a session that is gone.
void EngineTest::TearDown() {
  // The run lets go of this test's OS layer and table with it.
  TInstallManager::CancelAndWait([this] { loop_.Serve(); });
  TInstallManager::Clear();
  attached_.reset();
  Meta = TMeta{};
  server_.Stop();
  // Any cell written from a worker thread fails the test, whatever the test itself checked.
  EXPECT_FALSE(view_.WrittenOffMainThread());
  Sandbox::TearDown();
}

TModuleInfo EngineTest::Served(const std::string& name, const std::string& type,
                               const std::string& file, const std::string& body,
                               const std::string& description) {
  // The route is registered before the module is returned, so the URL already serves `body`; the
  // default description "<name> module" is what error texts show, as in "( Svc module )".
  server_.Route("/files/" + file, HttpResponse::Text(body, "application/octet-stream"));
  TModuleInfo m;
  m.name = name;
  m.moduleType = type;
  m.description = description.empty() ? name + " module" : description;
  m.url = server_.Url("/files/" + file);
  m.version = "1.0.0.0";
  return m;
}

void EngineTest::ServeSlowly(const std::string& file, const std::string& body, size_t pieces) {
  HttpResponse r = HttpResponse::Text(body, "application/octet-stream");
  // Each piece is body.size() / (pieces + 1) bytes: 4000 bytes with the default 8 pieces gives
  // eight pieces of 444.
  r.Pieces.assign(pieces, body.size() / (pieces + 1));
  server_.Route("/files/" + file, r);
}

void EngineTest::PrepareAndStart(const std::vector<int32_t>& items) {
  TInstallManager::Clear();
  for (const int32_t i : items) TInstallManager::AddDownloadItem(i);
  TInstallManager::Prepare(view_);
  TInstallManager::Start([this] {
    // As a front end does: the body runs on the main thread, the worker waits.
    loop_.RunAndWait([this] {
      ++callbacks_;
      partCount_ = TInstallManager::PartCount();
      errors_ = TInstallManager::LastErrors();
    });
  });
}

void EngineTest::WaitForEnd() {
  // Both conditions are needed: the callback can run before the last thread has ended, and Running
  // alone is false before Start.
  loop_.RunUntil([this] { return callbacks_ > 0 && !TInstallManager::Running(); });
}

void EngineTest::Run(const std::vector<int32_t>& items) {
  PrepareAndStart(items);
  WaitForEnd();
}

// Statuses accumulate over every run of a test, so a second Run on the same view appends to the
// same row.
std::vector<int32_t> EngineTest::RowCourse(int32_t row) const {
  std::vector<int32_t> statuses = view_.Statuses(row, ColumnMap.Status);
  // The plan's "queued" is not part of the thread's course.
  if (!statuses.empty() && statuses.front() == STATUS_QUEUED) statuses.erase(statuses.begin());
  return Course(statuses);
}

std::string EngineTest::Cell(int32_t row, int32_t column) const {
  const TCellValue v = view_.Value(row, column);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  return "<empty>";
}

std::vector<std::string> EngineTest::Files() const {
  std::vector<std::string> out;
  // Bookkeeping files the engine or SetUp keep in the root are left out, so only files placed by
  // modules are listed.
  for (const auto& e : std::filesystem::recursive_directory_iterator(Root()))
    if (e.path() != Root() / "Log.fdb" && e.path() != Root() / kRootLockName &&
        e.path() != Root() / record::kRecordFileName)
      out.push_back(std::filesystem::relative(e.path(), Root()).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orva::test
