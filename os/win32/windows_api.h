// The one way the Win32 layer (and its tests) include <windows.h>.
//
// The shared OS headers come first on purpose: their constants
// (SERVICE_WIN32, STILL_ACTIVE, ...) share their names with Win32 macros and
// would be mangled by them. After <windows.h> the DeleteFile macro is removed
// so that orva::os::DeleteFile keeps its own name; use ::DeleteFileW for the
// system call.
#pragma once

#include "os/files.h"
#include "os/os_layer.h"
#include "os/profile.h"

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
// windows.h must precede these.
#include <shellapi.h>
#include <winsvc.h>
#include <winver.h>

#undef DeleteFile
