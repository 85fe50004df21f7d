// A Windows service that behaves like a product module's, for the service
// tests. Command lines:
//   /install NAME MODE   registers this program as service NAME (exit code 0,
//                        or the system error); MODE "driver" registers a
//                        kernel-driver entry instead, which is never started
//   /uninstall NAME      removes the registration
//   /service MODE        the entry the service control manager starts
// Modes of the running service:
//   normal   reports START_PENDING with rising checkpoints and a 300 ms wait
//            hint three times, then RUNNING; stops on the stop control
//   stall    reports START_PENDING with checkpoint 0 three times, then falls
//            back to STOPPED (a start that never gets there)
//   creep    keeps raising its checkpoint for about four seconds, then STOPPED
#include <windows.h>

#include <string>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
std::wstring mode;

void Report(DWORD state, DWORD checkPoint, DWORD waitHint) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWin32ExitCode = NO_ERROR;
  status.dwCheckPoint = checkPoint;
  status.dwWaitHint = waitHint;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      SetEvent(stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  statusHandle = RegisterServiceCtrlHandlerExW(L"orva-test", Control, nullptr);
  if (statusHandle == nullptr) return;
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (mode == L"stall") {
    for (int i = 0; i < 3; ++i) {
      Report(SERVICE_START_PENDING, 0, 100);
      Sleep(100);
    }
  } else if (mode == L"creep") {
    for (DWORD checkPoint = 1; checkPoint <= 40; ++checkPoint) {
      Report(SERVICE_START_PENDING, checkPoint, 200);
      Sleep(100);
    }
  } else {
    for (DWORD checkPoint = 1; checkPoint <= 3; ++checkPoint) {
      Report(SERVICE_START_PENDING, checkPoint, 300);
      Sleep(250);
    }
    Report(SERVICE_RUNNING, 0, 0);
    WaitForSingleObject(stopEvent, INFINITE);
    Report(SERVICE_STOP_PENDING, 1, 300);
    Sleep(250);
  }
  Report(SERVICE_STOPPED, 0, 0);
}

int Install(const std::wstring& name, const std::wstring& installMode) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring command = L"\"" + std::wstring(self) + L"\" /service " + installMode;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) return static_cast<int>(GetLastError());
  const DWORD type = installMode == L"driver" ? SERVICE_KERNEL_DRIVER : SERVICE_WIN32_OWN_PROCESS;
  SC_HANDLE service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, type,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
  const int result = service != nullptr ? 0 : static_cast<int>(GetLastError());
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

int Uninstall(const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return static_cast<int>(GetLastError());
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), DELETE);
  int result = service != nullptr && DeleteService(service) ? 0 : static_cast<int>(GetLastError());
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"/install" && argc == 4) return Install(argv[2], argv[3]);
  if (command == L"/uninstall" && argc == 3) return Uninstall(argv[2]);
  if (command == L"/service" && argc == 3) {
    mode = argv[2];
    wchar_t serviceName[] = L"orva-test";  // ignored for a service in its own process
    SERVICE_TABLE_ENTRYW table[] = {{serviceName, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
  }
  return 2;
}
