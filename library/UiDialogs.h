#pragma once
// Choosing the dialogs at start-up: the Qt module when "UserInterface" of
// section "LocalConfig" asks for a screen and one is there, the
// non-interactive dialogs otherwise.

#include <memory>
#include <string>

#include "platform/Dialogs.h"
#include "platform/DialogsModule.h"

namespace lis {

// The file of the Qt module, in the library's own folder.
#ifdef _WIN32
inline constexpr const char* kUiModuleFile = "lisdispense-ui.dll";
#else
inline constexpr const char* kUiModuleFile = "liblisdispense-ui.so";
#endif

// What "UserInterface" says.
enum class UiChoice {
  None,  // "none": never a screen
  Auto,  // "auto" (and an empty or missing value): Qt when a screen is there
  Qt,    // "qt": Qt, and a run-log line when it cannot be had
};

// The choice of `value`; an unknown value is taken as "auto" after one
// run-log line that names it.
UiChoice ParseUiChoice(const std::string& value);

// The dialogs for `choice`: the Qt module's, loaded from `folder` (empty: the
// folder of the code of this library), with `fallback` for the windows; or
// `fallback` itself when no screen is wanted or there is none
// (platform/ScreenPresence.h), or the module or Qt cannot be loaded ("qt"
// then writes one run-log line saying why). Never throws.
std::unique_ptr<Dialogs> ChooseDialogs(UiChoice choice, const std::string& folder,
                                       std::unique_ptr<Dialogs> fallback);

// The platform's part (UiDialogsPosix.cpp, UiDialogsWindows.cpp): the entry of
// the module file kUiModuleFile in `folder` (empty: the folder of the code of
// this library), loaded and never unloaded (Qt cannot be started twice in one
// process, and the dialogs it made live in the module's code); or nullptr,
// with `*reason` naming the file and why.
LisdUiMakeDialogs LoadUiModuleEntry(const std::string& folder, std::string* reason);

}  // namespace lis
