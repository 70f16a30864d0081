#pragma once
// Message boxes of the system: a kind picks caption, icon and buttons, and
// the box is shown through the installed dialogs (platform/Dialogs.h).

#include <string>

namespace lis {

// Kinds of ShowInfoBox.
inline constexpr int kInfoFatalError = 1;   // "严重错误", error icon, OK
inline constexpr int kInfoError = 2;        // "一般错误", error icon, OK
inline constexpr int kInfoWarning = 3;      // "警告信息", warning icon, OK
inline constexpr int kInfoHint = 4;         // "提示信息", information icon, OK
inline constexpr int kInfoOperation = 5;    // "操作信息", information icon, OK
inline constexpr int kInfoAskYes = 6;       // "选择信息", question, Yes/No, Yes default
inline constexpr int kInfoAskNo = 7;        // "选择信息", question, Yes/No, No default
inline constexpr int kInfoAskCancel = 8;    // "选择信息", question, Yes/No/Cancel, Yes default
inline constexpr int kInfoAskNoFocus = 11;  // "选择信息", no icon, Yes/No, Yes default, no focus

// Shows `text` in a modal message box of `kind` through lis::CurrentDialogs()
// and returns the button that closed it (1 OK, 2 Cancel, 6 Yes, 7 No). Any
// other kind shows nothing and returns 2 (Cancel); so does a box that the
// dialogs implementation fails to show. Never throws.
int ShowInfoBox(const std::string& text, int kind);

}  // namespace lis
