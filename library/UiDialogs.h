#pragma once
// Choosing the dialogs at start-up: the Qt module when "UserInterface" of
// section "LocalConfig" asks for a screen and one is there, the
// non-interactive dialogs otherwise.

#include <memory>
#include <string>

#include "platform/Dialogs.h"

namespace lis {

// The file of the Qt module, in the library's own folder.
inline constexpr const char* kUiModuleFile = "liblisdispense-ui.so";

// What "UserInterface" says.
enum class UiChoice {
  None,  // "none": never a screen
  Auto,  // "auto" (and an empty or missing value): Qt when a display is named
  Qt,    // "qt": Qt, and a run-log line when it cannot be had
};

// The choice of `value`; an unknown value is taken as "auto" after one
// run-log line that names it.
UiChoice ParseUiChoice(const std::string& value);

// True when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set and not empty.
bool DisplayNamed();

// The dialogs for `choice`: the Qt module's, loaded from `folder` (empty: the
// folder of the code of this library), with `fallback` for the windows; or
// `fallback` itself when no screen is wanted or the module or Qt cannot be
// loaded ("qt" then writes one run-log line saying why). Never throws.
std::unique_ptr<Dialogs> ChooseDialogs(UiChoice choice, const std::string& folder,
                                       std::unique_ptr<Dialogs> fallback);

}  // namespace lis
