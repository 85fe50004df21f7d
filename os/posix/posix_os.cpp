// The operating-system layer on POSIX systems with systemd: services through
// systemd, programs through posix_spawn, file versions through our own PE
// reader, free space through statvfs.

#include <sys/statvfs.h>

#include <cerrno>

#include "core/ascii.h"
#include "core/error.h"
#include "os/os_layer.h"
#include "os/pe_version.h"
#include "os/posix/process_launch.h"
#include "os/posix/systemd_services.h"
#include "os/posix/unique_fd.h"

namespace orva::os {

namespace {

// Only the local machine is reachable: a named machine is a manager that cannot
// be opened. The one object of the process (SystemOs) owns the reaper of the
// programs its launches leave running.
class PosixOperatingSystem final : public IOperatingSystem {
 public:
  bool ServiceStart(const std::string& sMachine, const std::string& sService,
                    std::stop_token Stop = {}) override {
    return sMachine.empty() && posix::StartService(sService, std::move(Stop));
  }
  bool ServiceStop(const std::string& sMachine, const std::string& sService,
                   std::stop_token Stop = {}) override {
    return sMachine.empty() && posix::StopService(sService, std::move(Stop));
  }
  bool ServiceGetList(const std::string& sMachine, uint32_t dwServiceType, uint32_t dwServiceState,
                      std::vector<std::string>& slServicesList) override {
    return sMachine.empty() && posix::ListServices(dwServiceType, dwServiceState, slServicesList);
  }
  bool ServiceInstalled(const std::string& ServiceName) override {
    std::vector<std::string> names;
    ServiceGetList("", SERVICE_WIN32, SERVICE_STATE_ALL, names);
    const std::string wanted = ascii::ToLower(ServiceName);
    for (const auto& name : names) {
      if (name == wanted) return true;
    }
    return false;
  }
  std::string FileVersion(const std::string& FileName) override {
    return ReadPeFileVersion(FileName);
  }
  uint64_t FreeBytes(const std::string& Folder) override {
    struct statvfs fs {};
    if (::statvfs(Folder.c_str(), &fs) != 0)
      throw Error("The free space of " + Folder + " cannot be read: " + posix::Reason(errno));
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  }
  int32_t ShellExecute_AndWait(const std::string& Operation, const std::string& FileName,
                               const std::string& Parameter, const std::string& Directory,
                               uint16_t /*Show: no windows here*/, bool bWait, std::string& Error,
                               std::stop_token Stop = {}) override {
    return posix::LaunchProgram(Operation, FileName, Parameter, Directory, bWait, Error, reaper_,
                                std::move(Stop));
  }
  int32_t ShellExecute_Captured(const std::string& Operation, const std::string& FileName,
                                const std::string& Parameter, const std::string& Directory,
                                uint16_t /*Show*/, std::string& Error, TProgramOutput& Output,
                                std::stop_token Stop = {}) override {
    return posix::LaunchCaptured(Operation, FileName, Parameter, Directory, Error, Output, reaper_,
                                 std::move(Stop));
  }

 private:
  // The programs left running; joined when this object ends with the process.
  posix::TChildReaper reaper_;
};

}  // namespace

IOperatingSystem& SystemOs() {
  static PosixOperatingSystem os;
  return os;
}

}  // namespace orva::os
