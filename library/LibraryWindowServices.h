#pragma once
// The settings and logs the toolkit module's windows use, over the library's
// own settings files and run log.

#include "platform/WindowViews.h"

namespace lis {

// One instance for the life of the process; it reads the settings state at
// every call, so it follows a restart of the library.
WindowServices& LibraryWindowServices();

}  // namespace lis
