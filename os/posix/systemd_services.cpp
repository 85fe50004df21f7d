#include "os/posix/systemd_services.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "core/ascii.h"
#include "os/os_layer.h"
#include "os/posix/sd_bus_handles.h"

namespace orva::os::posix {

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";
constexpr const char* kService = "org.freedesktop.systemd1.Service";
constexpr const char* kPrivateSocket = "/run/systemd/private";
constexpr std::string_view kSuffix = ".service";
constexpr size_t kUnitNameMax = 256;  // including the terminating zero

// How often a start or stop looks at the unit's state while it waits.
constexpr std::chrono::milliseconds kPollInterval{100};
// Added to the unit's own time-out, so that systemd's verdict is seen first.
constexpr std::chrono::milliseconds kWaitMargin{5000};
// For a unit without a time-out of its own.
constexpr std::chrono::milliseconds kDefaultWait{300000};

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

SdBus Connect() {
  sd_bus* raw = nullptr;
  if (geteuid() == 0 && access(kPrivateSocket, F_OK) == 0 && sd_bus_new(&raw) >= 0) {
    SdBus bus(raw);
    if (sd_bus_set_address(raw, "unix:path=/run/systemd/private") >= 0 && sd_bus_start(raw) >= 0)
      return bus;
  }
  raw = nullptr;
  if (sd_bus_open_system(&raw) >= 0) return SdBus(raw);
  return nullptr;
}

std::optional<std::string> UnitPath(sd_bus* bus, const std::string& unit) {
  SdBusError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_call_method(bus, kDestination, kManagerPath, kManager, "LoadUnit", error.get(), &raw,
                         "s", unit.c_str()) < 0)
    return std::nullopt;
  SdBusMessage reply(raw);
  const char* path = nullptr;
  if (sd_bus_message_read(raw, "o", &path) < 0 || path == nullptr) return std::nullopt;
  return std::string(path);
}

std::optional<std::string> StringProperty(sd_bus* bus, const std::string& path,
                                          const char* interface, const char* name) {
  SdBusError error;
  char* raw = nullptr;
  if (sd_bus_get_property_string(bus, kDestination, path.c_str(), interface, name, error.get(),
                                 &raw) < 0)
    return std::nullopt;
  SdString value(raw);
  return std::string(value ? value.get() : "");
}

std::optional<uint64_t> UsecProperty(sd_bus* bus, const std::string& path, const char* name) {
  SdBusError error;
  uint64_t value = 0;
  if (sd_bus_get_property_trivial(bus, kDestination, path.c_str(), kService, name, error.get(), 't',
                                  &value) < 0)
    return std::nullopt;
  return value;
}

// The id of the unit's pending job, 0 when none.
uint32_t PendingJob(sd_bus* bus, const std::string& path) {
  SdBusError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_get_property(bus, kDestination, path.c_str(), kUnit, "Job", error.get(), &raw,
                          "(uo)") < 0)
    return 0;
  SdBusMessage reply(raw);
  uint32_t id = 0;
  const char* jobPath = nullptr;
  if (sd_bus_message_read(raw, "(uo)", &id, &jobPath) < 0) return 0;
  return id;
}

bool IsStopped(const std::string& state) { return state == "inactive" || state == "failed"; }

// Appends every service unit the manager knows, loaded or installed as a file,
// with its active state ("inactive" for a file that is not loaded); loaded
// units come first.
bool EnumerateServices(sd_bus* bus, std::vector<std::pair<std::string, std::string>>& out) {
  {
    SdBusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, kDestination, kManagerPath, kManager, "ListUnits", error.get(),
                           &raw, "") < 0)
      return false;
    SdBusMessage reply(raw);
    if (sd_bus_message_enter_container(raw, 'a', "(ssssssouso)") < 0) return false;
    const char *name, *description, *load, *active, *sub, *following, *unitPath, *jobType, *jobPath;
    uint32_t jobId = 0;
    int r;
    while ((r = sd_bus_message_read(raw, "(ssssssouso)", &name, &description, &load, &active, &sub,
                                    &following, &unitPath, &jobId, &jobType, &jobPath)) > 0) {
      if (EndsWith(name, kSuffix) && std::string_view(load) != "not-found")
        out.emplace_back(name, active);
    }
    if (r < 0) return false;
  }
  // Installed unit files: the manager's search folders are read directly, as
  // its ListUnitFiles works out every file's enablement and takes seconds.
  SdBusError error;
  char** raw = nullptr;
  if (sd_bus_get_property_strv(bus, kDestination, kManagerPath, kManager, "UnitPath", error.get(),
                               &raw) < 0)
    return false;
  const SdStrv folders(raw);
  for (char** folder = raw; folder != nullptr && *folder != nullptr; ++folder) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(*folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::string base = it->path().filename().string();
      if (EndsWith(base, kSuffix) &&
          IsValidServiceName(base.substr(0, base.size() - kSuffix.size())))
        out.emplace_back(base, "inactive");
    }
  }
  return true;
}

// The unit of a service, matched exactly first and then without regard to
// case, as service names are on Windows. Also gives the unit's object path.
std::optional<std::pair<std::string, std::string>> FindUnit(sd_bus* bus,
                                                            const std::string& service) {
  std::string unit = service + std::string(kSuffix);
  auto path = UnitPath(bus, unit);
  if (!path) return std::nullopt;
  if (StringProperty(bus, *path, kUnit, "LoadState") == std::string("not-found")) {
    std::vector<std::pair<std::string, std::string>> all;
    if (!EnumerateServices(bus, all)) return std::nullopt;
    const std::string wanted = ascii::ToLower(unit);
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& entry) {
      return ascii::ToLower(entry.first) == wanted;
    });
    if (it == all.end()) return std::nullopt;
    unit = it->first;
    path = UnitPath(bus, unit);
    if (!path || StringProperty(bus, *path, kUnit, "LoadState") == std::string("not-found"))
      return std::nullopt;
  }
  return std::make_pair(unit, *path);
}

// Polls the unit until `settled` says its state is final or the bound has
// passed; gives the last state seen. A stop ends the wait between two looks
// at once: the pause sleeps on the stop.
template <typename Settled>
std::string WaitForUnit(sd_bus* bus, const std::string& path, std::chrono::milliseconds bound,
                        const std::stop_token& stop, Settled settled) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::mutex mutex;
  std::condition_variable_any pause;  // never notified: woken by the stop alone
  std::string state;
  while (true) {
    // The job first: a state read after seeing no job is that job's outcome,
    // while the other order could pair the state before the job with its end.
    const uint32_t job = PendingJob(bus, path);
    const auto current = StringProperty(bus, path, kUnit, "ActiveState");
    if (!current) return state;
    state = *current;
    if (settled(state, job)) return state;
    if (std::chrono::steady_clock::now() >= deadline) return state;
    std::unique_lock lock(mutex);
    if (pause.wait_for(lock, stop, kPollInterval, [] { return false; }) || stop.stop_requested())
      return state;
  }
}

bool CallUnitMethod(sd_bus* bus, const char* method, const std::string& unit) {
  SdBusError error;
  sd_bus_message* raw = nullptr;
  const int r = sd_bus_call_method(bus, kDestination, kManagerPath, kManager, method, error.get(),
                                   &raw, "ss", unit.c_str(), "replace");
  SdBusMessage reply(raw);
  return r >= 0;
}

}  // namespace

bool IsValidServiceName(const std::string& service) {
  static constexpr std::string_view kAllowed =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ:-_.\\";
  if (service.empty() || service.size() + kSuffix.size() >= kUnitNameMax) return false;
  const size_t at = service.find('@');
  if (at == 0 || at + 1 == service.size()) return false;  // no prefix, or a bare template
  for (size_t i = 0; i < service.size(); ++i) {
    if (i == at) continue;
    if (kAllowed.find(service[i]) == std::string_view::npos) return false;
  }
  return true;
}

std::chrono::milliseconds ServiceWaitBound(uint64_t timeoutUsec) {
  if (timeoutUsec == 0 || timeoutUsec == std::numeric_limits<uint64_t>::max()) return kDefaultWait;
  const auto own = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::microseconds(std::min<uint64_t>(timeoutUsec, 24ull * 3600 * 1000000)));
  return own + kWaitMargin;
}

bool StartService(const std::string& service, std::stop_token stop) {
  try {
    if (!IsValidServiceName(service)) return false;
    const SdBus bus = Connect();
    if (!bus) return false;
    const auto unit = FindUnit(bus.get(), service);
    if (!unit) return false;
    const auto& [name, path] = *unit;
    const auto state = StringProperty(bus.get(), path, kUnit, "ActiveState");
    if (!state || !IsStopped(*state)) return false;
    const auto bound =
        ServiceWaitBound(UsecProperty(bus.get(), path, "TimeoutStartUSec").value_or(0));
    if (!CallUnitMethod(bus.get(), "StartUnit", name)) return false;
    const std::string last =
        WaitForUnit(bus.get(), path, bound, stop, [](const std::string& s, uint32_t job) {
          return s == "active" || (job == 0 && IsStopped(s));
        });
    return last == "active";
  } catch (...) {
    return false;
  }
}

bool StopService(const std::string& service, std::stop_token stop) {
  try {
    if (!IsValidServiceName(service)) return false;
    const SdBus bus = Connect();
    if (!bus) return false;
    const auto unit = FindUnit(bus.get(), service);
    if (!unit) return false;
    const auto& [name, path] = *unit;
    const auto state = StringProperty(bus.get(), path, kUnit, "ActiveState");
    if (!state) return false;
    if (IsStopped(*state)) return true;
    const auto bound =
        ServiceWaitBound(UsecProperty(bus.get(), path, "TimeoutStopUSec").value_or(0));
    if (!CallUnitMethod(bus.get(), "StopUnit", name)) {
      const auto now = StringProperty(bus.get(), path, kUnit, "ActiveState");
      return now && IsStopped(*now);
    }
    const std::string last = WaitForUnit(
        bus.get(), path, bound, stop, [](const std::string& s, uint32_t) { return IsStopped(s); });
    return IsStopped(last);
  } catch (...) {
    return false;
  }
}

bool ListServices(uint32_t typeMask, uint32_t stateMask, std::vector<std::string>& names) {
  try {
    const SdBus bus = Connect();
    if (!bus) return false;
    std::vector<std::pair<std::string, std::string>> all;
    if (!EnumerateServices(bus.get(), all)) return false;
    if ((typeMask & SERVICE_WIN32) == 0) return true;
    // A loaded unit is listed both as loaded and as a file: its live state
    // (listed first) wins.
    std::set<std::string> seen;
    std::vector<std::string> found;
    for (const auto& [unit, state] : all) {
      if (!seen.insert(unit).second) continue;
      const uint32_t bit = IsStopped(state) ? SERVICE_INACTIVE : SERVICE_ACTIVE;
      if ((stateMask & bit) == 0) continue;
      found.push_back(
          ascii::ToLower(std::string_view(unit).substr(0, unit.size() - kSuffix.size())));
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    names.insert(names.end(), found.begin(), found.end());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace orva::os::posix
