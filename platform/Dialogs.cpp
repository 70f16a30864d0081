#include "platform/Dialogs.h"

#include <array>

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

// Process-wide: boxes are asked for from plain functions of every layer; the
// library context installs its implementation here for its lifetime. A plain
// pointer rather than a static object: the library's unload step removes the
// installed implementation after its static objects are gone.
Dialogs* g_installed = nullptr;

// The window factories by kind. A plain pointer for the same reason; made on
// the first installation, freed by ResetWindowFactories.
using WindowFactories = std::array<WindowFactory, kWindowKindCount>;
WindowFactories* g_windowFactories = nullptr;

WindowFactory* FactoryFor(WindowKind kind) {
  if (!g_windowFactories) return nullptr;
  WindowFactory& factory = (*g_windowFactories)[static_cast<std::size_t>(kind)];
  return factory ? &factory : nullptr;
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
  return g_installed ? *g_installed : static_cast<Dialogs&>(standIn);
}

std::unique_ptr<Dialogs> InstallDialogs(std::unique_ptr<Dialogs> dialogs) {
  std::unique_ptr<Dialogs> previous(g_installed);
  g_installed = dialogs.release();
  return previous;
}

WindowFactory InstallWindowFactory(WindowKind kind, WindowFactory factory) {
  if (!g_windowFactories) g_windowFactories = new WindowFactories;
  WindowFactory& slot = (*g_windowFactories)[static_cast<std::size_t>(kind)];
  WindowFactory previous = std::move(slot);
  slot = std::move(factory);
  return previous;
}

bool WindowAvailable(WindowKind kind) { return FactoryFor(kind) != nullptr; }

std::optional<int> OpenModalWindow(const WindowRequest& request) {
  WindowFactory* factory = FactoryFor(request.kind);
  if (!factory) return std::nullopt;
  std::unique_ptr<ModalWindowLogic> window = (*factory)(request);
  if (!window) return std::nullopt;
  return CurrentDialogs().ShowModalWindow(*window);
}

void ResetWindowFactories() {
  delete g_windowFactories;
  g_windowFactories = nullptr;
}

}  // namespace lis
