// The Win32 implementation of IOperatingSystem: the service control manager,
// shell execution and version resources, called as their published
// interfaces define them. SystemOs() hands out one instance with the default
// limits; tests build their own with shorter ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "os/os_layer.h"

namespace orva::os::win32 {

// How long ServiceStart and ServiceStop follow a service through its pending
// states. The service's wait hint is its own promise of when its checkpoint
// will next rise, so the wait gives up when the checkpoint has not risen for
// that hint plus `stallMargin` (this also ends the wait for a service that
// falls back to stopped while reporting checkpoint 0). `overall` caps the
// whole wait, however the checkpoints move. The defaults match the POSIX
// side: its margin over a unit's own time-out, and its wait for a unit that
// has none.
struct ServiceWaitLimits {
  std::chrono::milliseconds stallMargin{std::chrono::seconds(5)};
  std::chrono::milliseconds overall{std::chrono::minutes(5)};
};

class Win32Os final : public IOperatingSystem {
 public:
  explicit Win32Os(ServiceWaitLimits limits = {}) : limits_(limits) {}

  bool ServiceStart(const std::string& sMachine, const std::string& sService,
                    std::stop_token Stop = {}) override;
  bool ServiceStop(const std::string& sMachine, const std::string& sService,
                   std::stop_token Stop = {}) override;
  bool ServiceGetList(const std::string& sMachine, uint32_t dwServiceType, uint32_t dwServiceState,
                      std::vector<std::string>& slServicesList) override;
  bool ServiceInstalled(const std::string& ServiceName) override;
  std::string FileVersion(const std::string& FileName) override;
  uint64_t FreeBytes(const std::string& Folder) override;
  int32_t ShellExecute_AndWait(const std::string& Operation, const std::string& FileName,
                               const std::string& Parameter, const std::string& Directory,
                               uint16_t Show, bool bWait, std::string& Error,
                               std::stop_token Stop = {}) override;

 private:
  ServiceWaitLimits limits_;
};

}  // namespace orva::os::win32
