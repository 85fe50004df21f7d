// The operating-system operations the install engine needs: services, program
// launch and file versions. One interface with a POSIX (systemd) and a Win32
// implementation, so engine tests can use the real system or a recording double.
//
// Contracts shared by every implementation:
// - Text is UTF-8 at this interface.
// - The service functions never throw; a missing or invalid service name is a
//   service that does not exist.
// - ShellExecute_AndWait never throws: an error raised during launch or wait
//   sets Error to "EXCEPTION: Problem shell executing <FileName>" and gives -1;
//   a file that cannot be started gives -1 with Error untouched.
// - FileVersion gives "major.minor.release.build" or "" on any failure.
// - FreeBytes throws orva::Error naming the folder when it cannot be read.
// - A stop requested on `Stop` ends a wait early: a service start or stop
//   then gives the state reached so far (the service manager goes on with the
//   request), and a program being waited for is left running and reported as
//   STILL_ACTIVE. Nothing is killed.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace orva::os {

// Service type and state masks (the Win32 values; the POSIX side maps them).
inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr uint32_t SERVICE_WIN32 = 0x30;
inline constexpr uint32_t SERVICE_ACTIVE = 1;
inline constexpr uint32_t SERVICE_INACTIVE = 2;
inline constexpr uint32_t SERVICE_STATE_ALL = 3;

// Exit code reported for a process that has not ended yet.
inline constexpr int32_t STILL_ACTIVE = 259;

// What a program wrote to its standard output and error, bounded: at most the
// first and the last kProgramOutputPart bytes, with a line between them that
// says how many bytes were left out.
inline constexpr size_t kProgramOutputPart = 32 * 1024;
struct TProgramOutput {
  std::string Text;
};

class IOperatingSystem {
 public:
  virtual ~IOperatingSystem() = default;

  // True when the service is running at the end. A service that was already
  // running gives false without waiting.
  virtual bool ServiceStart(const std::string& sMachine, const std::string& sService,
                            std::stop_token Stop = {}) = 0;
  // True when the service is stopped at the end. A stopped service gives true
  // without waiting.
  virtual bool ServiceStop(const std::string& sMachine, const std::string& sService,
                           std::stop_token Stop = {}) = 0;
  // Appends the lower-cased names of the matching services; false when the
  // service manager could not be reached (the list is then untouched).
  virtual bool ServiceGetList(const std::string& sMachine, uint32_t dwServiceType,
                              uint32_t dwServiceState,
                              std::vector<std::string>& slServicesList) = 0;
  // True when a service of that name exists, in any state (case-insensitive).
  virtual bool ServiceInstalled(const std::string& ServiceName) = 0;
  virtual std::string FileVersion(const std::string& FileName) = 0;
  // The bytes a program without special rights may still write on the
  // filesystem that holds `Folder` (the space kept back for the
  // administrator does not count).
  virtual uint64_t FreeBytes(const std::string& Folder) = 0;
  virtual int32_t ShellExecute_AndWait(const std::string& Operation, const std::string& FileName,
                                       const std::string& Parameter, const std::string& Directory,
                                       uint16_t Show, bool bWait, std::string& Error,
                                       std::stop_token Stop = {}) = 0;
  // As ShellExecute_AndWait with waiting, the program's standard output and
  // error going to a file of their own (not the caller's terminal): `Output`
  // receives what it had written when the wait ended, a stop included. No
  // thread reads the file, so a program left running holds none; the file
  // has no name and is gone when the program ends. Implementations without
  // capture (the default) run it as ShellExecute_AndWait does.
  virtual int32_t ShellExecute_Captured(const std::string& Operation, const std::string& FileName,
                                        const std::string& Parameter, const std::string& Directory,
                                        uint16_t Show, std::string& Error, TProgramOutput& Output,
                                        std::stop_token Stop = {}) {
    (void)Output;
    return ShellExecute_AndWait(Operation, FileName, Parameter, Directory, Show, true, Error,
                                std::move(Stop));
  }
};

// The implementation for the platform this program was built for.
IOperatingSystem& SystemOs();

}  // namespace orva::os
