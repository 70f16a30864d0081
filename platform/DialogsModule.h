#pragma once
// The one entry of a toolkit module (the Qt module: liblisdispense-ui.so,
// lisdispense-ui.dll on Windows). The library loads the module (dlopen,
// LoadLibraryEx), finds this entry by name and installs the dialogs it makes;
// nothing else crosses between the two, so the library itself never links Qt.

namespace lis {
class Dialogs;
class WindowServices;
}  // namespace lis

// The name the library looks the entry up by.
#define LISD_UI_ENTRY_NAME "lisd_ui_make_dialogs"

// Marks the entry's definition in the module as its one export.
#ifdef _WIN32
#  define LISD_UI_ENTRY_EXPORT __declspec(dllexport)
#else
#  define LISD_UI_ENTRY_EXPORT __attribute__((visibility("default")))
#endif

// Makes the Qt dialogs: message boxes as Qt message boxes, the windows it
// draws over their view interfaces (platform/WindowViews.h), every other
// window through `windows` (which the result then owns). `services` are the
// settings and logs the windows use; they stay the caller's and outlive the
// dialogs. Creates a QApplication when the
// process has none; one made by the host is used and never destroyed here.
// Returns nullptr when Qt cannot show anything (no display, or an application
// object without widgets); `*reason` then says why, and `windows` stays the
// caller's.
extern "C" lis::Dialogs* lisd_ui_make_dialogs(lis::Dialogs* windows, lis::WindowServices* services,
                                              const char** reason);
using LisdUiMakeDialogs = lis::Dialogs* (*)(lis::Dialogs* windows, lis::WindowServices* services,
                                            const char** reason);
