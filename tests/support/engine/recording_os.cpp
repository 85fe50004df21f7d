/*
 * Test doubles for the install engine. RecordingOs keeps services in a map keyed by lower-cased
 * name and appends a text line for each call under its mutex. It then calls the OnCall hook
 * outside that mutex. Launches go to the LaunchHandler, with the caller's stop token held per
 * thread for LaunchStop. RecordingView stores cells, logs every write in order and notes any write
 * made off the main thread.
 */
#include "tests/support/engine/recording_os.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/ascii.h"

namespace orva::test {
namespace {
// Per thread, so each handler sees its own launch's token even when several threads launch at
// once.
thread_local std::stop_token tLaunchStop;
}  // namespace

void RecordingOs::AddService(const std::string& name, bool running) {
  std::lock_guard lock(mutex_);
  // Lower-cased so any spelling reaches one entry; adding an existing name only sets its running
  // flag.
  services_[ascii::ToLower(name)] = running;
}

bool RecordingOs::HasService(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return services_.count(ascii::ToLower(name)) > 0;
}

bool RecordingOs::IsRunning(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = services_.find(ascii::ToLower(name));
  return found != services_.end() && found->second;
}

void RecordingOs::SetFileVersion(const std::string& file, const std::string& version) {
  std::lock_guard lock(mutex_);
  versions_[file] = version;
}

void RecordingOs::SetFreeBytes(std::optional<uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  freeBytes_ = bytes;
}

void RecordingOs::OnLaunch(LaunchHandler handler) {
  std::lock_guard lock(mutex_);
  launch_ = std::move(handler);
}

std::vector<std::string> RecordingOs::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingOs::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (auto& call : Calls())
    if (call.rfind(prefix, 0) == 0) out.push_back(call);
  return out;
}

void RecordingOs::OnCall(std::function<void(const std::string& call)> hook) {
  std::lock_guard lock(mutex_);
  onCall_ = std::move(hook);
}

void RecordingOs::RefuseStart(const std::string& name) {
  std::lock_guard lock(mutex_);
  refused_.insert(ascii::ToLower(name));
}

// Callers hold mutex_, since Record takes no lock of its own.
void RecordingOs::Record(std::string call) { calls_.push_back(std::move(call)); }

void RecordingOs::Notify(const std::string& call) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied under the lock and called after the lock is released. A hook may
    // therefore call back into RecordingOs, such as Calls(), without a deadlock.
    hook = onCall_;
  }
  if (hook) hook(call);
}

bool RecordingOs::ServiceStart(const std::string&, const std::string& sService, std::stop_token) {
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    Record("ServiceStart " + sService);
    const auto found = services_.find(ascii::ToLower(sService));
    // Only a known, stopped service that is not refused starts, so a running one gives false and
    // stays running. found->first is already lower-cased, so it matches refused_ directly.
    if (found != services_.end() && !found->second && refused_.count(found->first) == 0)
      started = found->second = true;
  }
  Notify("ServiceStart " + sService);
  return started;
}

bool RecordingOs::ServiceStop(const std::string&, const std::string& sService, std::stop_token) {
  bool stopped = false;
  {
    std::lock_guard lock(mutex_);
    Record("ServiceStop " + sService);
    const auto found = services_.find(ascii::ToLower(sService));
    // Any known service stops with true, even one already stopped; an unknown name gives false.
    if (found != services_.end()) {
      found->second = false;
      stopped = true;
    }
  }
  Notify("ServiceStop " + sService);
  return stopped;
}

bool RecordingOs::ServiceGetList(const std::string&, uint32_t, uint32_t dwServiceState,
                                 std::vector<std::string>& slServicesList) {
  std::lock_guard lock(mutex_);
  Record("ServiceGetList");
  for (const auto& [name, running] : services_) {
    // Machine and type are ignored. A running service needs the SERVICE_ACTIVE bit and a stopped
    // one SERVICE_INACTIVE. Names are appended in the map's sorted, lower-cased order.
    if ((dwServiceState & (running ? os::SERVICE_ACTIVE : os::SERVICE_INACTIVE)) != 0)
      slServicesList.push_back(name);
  }
  return true;
}

bool RecordingOs::ServiceInstalled(const std::string& ServiceName) {
  std::lock_guard lock(mutex_);
  Record("ServiceInstalled " + ServiceName);
  return services_.count(ascii::ToLower(ServiceName)) > 0;
}

std::string RecordingOs::FileVersion(const std::string& FileName) {
  std::lock_guard lock(mutex_);
  Record("FileVersion " + FileName);
  // Looked up by exact file name, not lower-cased; an unknown file gives an empty string.
  const auto found = versions_.find(FileName);
  return found == versions_.end() ? std::string() : found->second;
}

uint64_t RecordingOs::FreeBytes(const std::string& Folder) {
  {
    std::lock_guard lock(mutex_);
    if (freeBytes_) return *freeBytes_;
  }
  // The real figure is asked for outside the lock.
  return os::SystemOs().FreeBytes(Folder);
}

int32_t RecordingOs::ShellExecute_AndWait(const std::string&, const std::string& FileName,
                                          const std::string& Parameter,
                                          const std::string& Directory, uint16_t, bool,
                                          std::string& Error, std::stop_token Stop) {
  LaunchHandler handler;
  {
    std::lock_guard lock(mutex_);
    Record("Launch " + FileName + "|" + Parameter + "|" + Directory);
    handler = launch_;
  }
  Notify("Launch " + FileName + "|" + Parameter + "|" + Directory);
  // The previous token is put back afterwards, so a launch nested inside a handler on this thread
  // leaves the outer token in place.
  const std::stop_token previous = std::exchange(tLaunchStop, std::move(Stop));
  // Without a handler, every launch returns 0.
  const int32_t code = handler ? handler(FileName, Parameter, Error) : 0;
  tLaunchStop = previous;
  return code;
}

std::stop_token RecordingOs::LaunchStop() { return tLaunchStop; }

void RecordingView::SetRecordCount(int32_t count) {
  if (!main_.IsMainThread()) offMain_ = true;
  count_ = count;
}

TCellValue RecordingView::Value(int32_t record, int32_t column) const {
  const auto found = cells_.find({record, column});
  return found == cells_.end() ? TCellValue{} : found->second;
}

void RecordingView::SetValue(int32_t record, int32_t column, const TCellValue& value) {
  if (!main_.IsMainThread()) offMain_ = true;
  cells_[{record, column}] = value;
  writes_.push_back({record, column, value});
  // OnWrite gets a copy, so a handler that writes again and grows writes_ never holds a reference
  // into it.
  const CellWrite written = writes_.back();
  if (OnWrite) OnWrite(written);
}

std::vector<int32_t> RecordingView::Statuses(int32_t row, int32_t statusColumn) const {
  std::vector<int32_t> out;
  // Only integer values of that cell count, in write order.
  for (const auto& w : writes_)
    if (w.Row == row && w.Column == statusColumn && std::holds_alternative<int32_t>(w.Value))
      out.push_back(std::get<int32_t>(w.Value));
  return out;
}

}  // namespace orva::test
