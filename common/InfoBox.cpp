// The kinds of message box and showing one.

#include "common/InfoBox.h"

#include <string>

#include "platform/Dialogs.h"

namespace lis {
namespace {

// Turns a kind number into a ready-made request, then shows a copy of it with the caller's text
// through the installed dialogs. Kinds 1 to 8 index the table by position, so its order must
// follow the constants: kind 6 reads entry 5, the Yes/No question. Kind 11 has its own request
// outside that run; 9, 10 and other numbers give null, which ends as Cancel.
const MessageBoxRequest* InfoBoxKind(int kind) {
  static const std::string kCaptionChoice = "选择信息";
  static const MessageBoxRequest kKinds[] = {
      {"", "严重错误", MessageIcon::Error, MessageButtons::Ok, kButtonOk, false},
      {"", "一般错误", MessageIcon::Error, MessageButtons::Ok, kButtonOk, false},
      {"", "警告信息", MessageIcon::Warning, MessageButtons::Ok, kButtonOk, false},
      {"", "提示信息", MessageIcon::Information, MessageButtons::Ok, kButtonOk, false},
      {"", "操作信息", MessageIcon::Information, MessageButtons::Ok, kButtonOk, false},
      {"", kCaptionChoice, MessageIcon::Question, MessageButtons::YesNo, kButtonYes, false},
      {"", kCaptionChoice, MessageIcon::Question, MessageButtons::YesNo, kButtonNo, false},
      {"", kCaptionChoice, MessageIcon::Question, MessageButtons::YesNoCancel, kButtonYes, false},
  };
  static const MessageBoxRequest kNoFocusKind = {
      "", kCaptionChoice, MessageIcon::None, MessageButtons::YesNo, kButtonYes, true};
  if (kind >= kInfoFatalError && kind <= kInfoAskCancel) return &kKinds[kind - kInfoFatalError];
  if (kind == kInfoAskNoFocus) return &kNoFocusKind;
  return nullptr;
}

}  // namespace

int ShowInfoBox(const std::string& text, int kind) {
  const MessageBoxRequest* style = InfoBoxKind(kind);
  if (!style) return kButtonCancel;
  try {
    // The table entry is shared by later calls, so the text goes into a copy.
    MessageBoxRequest request = *style;
    request.text = text;
    return CurrentDialogs().ShowMessage(request);
  } catch (...) {
    return kButtonCancel;  // no box was shown: nothing was confirmed
  }
}

}  // namespace lis
