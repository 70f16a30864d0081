#include "platform/Dialogs.h"

namespace lis {
namespace {

const char* ButtonName(int button) {
  switch (button) {
    case kButtonOk:
      return "OK";
    case kButtonCancel:
      return "Cancel";
    case kButtonYes:
      return "Yes";
    case kButtonNo:
      return "No";
    default:
      return "?";
  }
}

std::unique_ptr<Dialogs>& Slot() {
  static std::unique_ptr<Dialogs> slot;
  return slot;
}

}  // namespace

int NonInteractiveDialogs::ShowMessage(const MessageBoxRequest& request) {
  int answer = request.defaultButton;
  if (autoConfirm_) answer = request.buttons == MessageButtons::Ok ? kButtonOk : kButtonYes;
  if (log_)
    log_("[" + request.caption + "] " + request.text + " -> " + ButtonName(answer) +
         " (no screen)");
  return answer;
}

int NonInteractiveDialogs::ShowModalWindow(ModalWindowLogic& window) {
  const int result = autoConfirm_ ? window.RunUnattended() : kButtonCancel;
  if (log_)
    log_("[" + window.Caption() + "] " +
         (autoConfirm_ ? "window run unattended" : "window not shown") + " -> " +
         ButtonName(result) + " (no screen)");
  return result;
}

Dialogs& CurrentDialogs() {
  static NonInteractiveDialogs standIn(nullptr, false);
  auto& slot = Slot();
  return slot ? *slot : static_cast<Dialogs&>(standIn);
}

std::unique_ptr<Dialogs> InstallDialogs(std::unique_ptr<Dialogs> dialogs) {
  auto previous = std::move(Slot());
  Slot() = std::move(dialogs);
  return previous;
}

}  // namespace lis
