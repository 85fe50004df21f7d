/*
 * Gives the whole process one Win32Os, built on first use with default limits.
 */
#include "os/win32/win32_os.h"

namespace orva::os {

IOperatingSystem& SystemOs() {
  static win32::Win32Os instance;
  return instance;
}

}  // namespace orva::os
