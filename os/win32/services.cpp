// Service control through the service control manager.

#include <algorithm>

#include "os/win32/handles.h"
#include "os/win32/wide_text.h"
#include "os/win32/win32_os.h"

namespace orva::os::win32 {
namespace {

// The size of the single enumeration buffer: room for 4,097 records of the
// 32-bit layout with their strings. 64-bit records are larger, so fewer fit;
// a longer list is cut where the buffer ends.
constexpr DWORD kEnumBufferBytes = 147492;

constexpr DWORD kStartAccess = SERVICE_START | SERVICE_QUERY_STATUS;  // 0x14
constexpr DWORD kStopAccess = SERVICE_STOP | SERVICE_QUERY_STATUS;    // 0x24

// Follows the service until it reports `target`, sleeping for each wait hint
// it gives. Ends early when a query fails, when the checkpoint goes back, or
// at the limits of ServiceWaitLimits.
void WaitForState(SC_HANDLE service, SERVICE_STATUS& ss, DWORD target,
                  const ServiceWaitLimits& limits, const std::stop_token& stop) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto lastProgress = started;
  while (ss.dwCurrentState != target) {
    const DWORD dwChkP = ss.dwCheckPoint;
    const auto hint = std::chrono::milliseconds(ss.dwWaitHint);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limits.overall - (Clock::now() - started));
    if (left.count() <= 0) return;
    // The wait hint in short pieces, so that a stop is seen soon.
    const auto until = Clock::now() + std::min(hint, left);
    do {
      if (stop.stop_requested()) return;
      const auto piece =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      Sleep(static_cast<DWORD>(std::clamp<int64_t>(piece.count(), 0, 100)));
    } while (Clock::now() < until);
    if (!QueryServiceStatus(service, &ss)) return;
    if (ss.dwCheckPoint < dwChkP) return;
    const auto now = Clock::now();
    if (ss.dwCheckPoint > dwChkP)
      lastProgress = now;
    else if (now - lastProgress > hint + limits.stallMargin)
      return;
  }
}

ServiceHandle OpenManager(const std::string& sMachine, DWORD access) {
  const std::wstring machine = Widen(sMachine);
  return ServiceHandle(
      OpenSCManagerW(machine.empty() ? nullptr : machine.c_str(), nullptr, access));
}

}  // namespace

bool Win32Os::ServiceStart(const std::string& sMachine, const std::string& sService,
                           std::stop_token Stop) {
  SERVICE_STATUS ss{};
  ss.dwCurrentState = SERVICE_STOPPED;
  try {
    const ServiceHandle schm = OpenManager(sMachine, SC_MANAGER_CONNECT);
    if (!schm) return false;
    const ServiceHandle schs(OpenServiceW(schm.get(), Widen(sService).c_str(), kStartAccess));
    if (!schs) return false;
    // A refused start (an already running service included) is not waited for.
    if (StartServiceW(schs.get(), 0, nullptr) && QueryServiceStatus(schs.get(), &ss))
      WaitForState(schs.get(), ss, SERVICE_RUNNING, limits_, Stop);
  } catch (...) {
    return false;  // a name that cannot be passed to the system names no service
  }
  return ss.dwCurrentState == SERVICE_RUNNING;
}

bool Win32Os::ServiceStop(const std::string& sMachine, const std::string& sService,
                          std::stop_token Stop) {
  // Neither stopped nor running: a stop whose status was never read fails.
  SERVICE_STATUS ss{};
  ss.dwCurrentState = 0;
  try {
    const ServiceHandle schm = OpenManager(sMachine, SC_MANAGER_CONNECT);
    if (!schm) return false;
    const ServiceHandle schs(OpenServiceW(schm.get(), Widen(sService).c_str(), kStopAccess));
    if (!schs) return false;
    // A refused control still fills `ss`: a service that is not running
    // reports SERVICE_STOPPED there.
    if (ControlService(schs.get(), SERVICE_CONTROL_STOP, &ss) &&
        QueryServiceStatus(schs.get(), &ss))
      WaitForState(schs.get(), ss, SERVICE_STOPPED, limits_, Stop);
  } catch (...) {
    return false;
  }
  return ss.dwCurrentState == SERVICE_STOPPED;
}

bool Win32Os::ServiceGetList(const std::string& sMachine, uint32_t dwServiceType,
                             uint32_t dwServiceState, std::vector<std::string>& slServicesList) {
  try {
    const ServiceHandle schm = OpenManager(sMachine, SC_MANAGER_ALL_ACCESS);
    if (!schm) return false;
    // Whole records, so that the buffer is aligned for them.
    std::vector<ENUM_SERVICE_STATUSW> ssa(kEnumBufferBytes / sizeof(ENUM_SERVICE_STATUSW) + 1);
    DWORD needed = 0;
    DWORD nServices = 0;
    DWORD nResumeHandle = 0;
    // One call only; its result is not looked at: a buffer that is too small
    // still returns the records that fit.
    EnumServicesStatusW(schm.get(), dwServiceType, dwServiceState, ssa.data(), kEnumBufferBytes,
                        &needed, &nServices, &nResumeHandle);
    std::vector<std::string> names;
    names.reserve(nServices);
    for (DWORD i = 0; i < nServices; ++i) {
      std::wstring name = ssa[i].lpServiceName;
      CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
      names.push_back(Narrow(name));
    }
    slServicesList.insert(slServicesList.end(), names.begin(), names.end());
    return true;
  } catch (...) {
    return false;
  }
}

bool Win32Os::ServiceInstalled(const std::string& ServiceName) {
  std::vector<std::string> list;
  ServiceGetList("", SERVICE_WIN32, SERVICE_STATE_ALL, list);
  try {
    const std::wstring wide = Widen(ServiceName);
    std::wstring lower(wide.size(), L'\0');
    if (!wide.empty() && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(),
                                       static_cast<int>(wide.size()), lower.data(),
                                       static_cast<int>(lower.size()), nullptr, nullptr, 0) == 0)
      return false;
    return std::find(list.begin(), list.end(), Narrow(lower)) != list.end();
  } catch (...) {
    return false;
  }
}

}  // namespace orva::os::win32
