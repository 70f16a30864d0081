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

// A plain pointer rather than a static object: the library's unload step
// removes the installed implementation after its static objects are gone.
Dialogs* g_installed = nullptr;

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
  return g_installed ? *g_installed : static_cast<Dialogs&>(standIn);
}

std::unique_ptr<Dialogs> InstallDialogs(std::unique_ptr<Dialogs> dialogs) {
  std::unique_ptr<Dialogs> previous(g_installed);
  g_installed = dialogs.release();
  return previous;
}

}  // namespace lis
