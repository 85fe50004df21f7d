// The catalogue the wizard loaded: empty at start, replaced as a whole by each
// successful fetch, read (never changed) by the pickers, the install plan and
// the installer threads, which hold pointers into its lists. Assigned on the
// main thread only, and not while an installation runs; it has no lock.
#pragma once

#include "catalogue/module_info.h"

namespace orva {

extern TMeta Meta;

}  // namespace orva
