// The host's window as the owner of the module's windows: a window owned by
// another stays in front of it, is minimised with it and never hides behind
// it, whichever toolkit made the two.

#include <windows.h>

#include <QGuiApplication>
#include <QString>
#include <QWidget>
#include <QWindow>

#include "HostWindow.h"

namespace lis {
namespace {

// The window staff work in: the calling thread's active window, else the
// foreground window when it belongs to this process (a host whose window
// lives on another thread); nullptr when there is neither.
HWND HostWindowHandle() {
  if (const HWND active = GetActiveWindow()) return active;
  const HWND foreground = GetForegroundWindow();
  DWORD process = 0;
  if (foreground && GetWindowThreadProcessId(foreground, &process) &&
      process == GetCurrentProcessId())
    return foreground;
  return nullptr;
}

// The QWindow of `handle`: Qt's own when Qt made it (a dialog over a dialog),
// else a foreign window made for it, which `window` owns and deletes.
QWindow* OwnerWindow(HWND handle, QWidget* window) {
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->handle() && reinterpret_cast<HWND>(w->winId()) == handle) return w;
  QWindow* foreign = QWindow::fromWinId(reinterpret_cast<WId>(handle));
  if (foreign) static_cast<QObject*>(foreign)->setParent(window);
  return foreign;
}

}  // namespace

void PlaceOverHost(QWidget* window) {
  if (!window) return;
  // Owners are windows of the system: only Qt's platform of native windows
  // has them (not the offscreen one).
  const HWND host =
      QGuiApplication::platformName() == QStringLiteral("windows") ? HostWindowHandle() : nullptr;
  QWindow* owner = host ? OwnerWindow(host, window) : nullptr;
  if (!owner || owner == window->windowHandle()) {
    CentreOverActiveWindow(window);
    return;
  }
  window->winId();  // the native window, made now so that it can be given its owner
  if (QWindow* own = window->windowHandle()) own->setTransientParent(owner);
  CentreOn(window, owner->frameGeometry());
}

}  // namespace lis
