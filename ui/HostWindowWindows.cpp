// The host's window as the owner of the module's windows: a window owned by
// another stays in front of it and is minimised with it, whichever toolkit
// made the two; and while a modal window of the module is up, the host's
// window takes no input, as with the system's own modal dialogs.

#include <windows.h>

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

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

// Qt's own window of `handle`, when Qt made it (a dialog over a dialog).
QWindow* QtWindowOf(HWND handle) {
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->handle() && reinterpret_cast<HWND>(w->winId()) == handle) return w;
  return nullptr;
}

// Where the host's window stands, in Qt's coordinates.
QRect HostFrame(HWND host) {
  const std::unique_ptr<QWindow> foreign(QWindow::fromWinId(reinterpret_cast<WId>(host)));
  return foreign ? foreign->frameGeometry() : QRect();
}

// Follows one window of the module from its show to its hide: the host's
// window becomes its owner once it is on screen (Qt sets a native window's
// owner itself when it shows it, and knows only owners it made), and a
// modal one disables the host's window until it goes.
class HostOwnership : public QObject {
 public:
  HostOwnership(QWidget* window, HWND host) : QObject(window), window_(window), host_(host) {
    window->installEventFilter(this);
  }
  HostOwnership(const HostOwnership&) = delete;
  HostOwnership& operator=(const HostOwnership&) = delete;
  ~HostOwnership() override { Release(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_) {
      // The show event comes before the window is on screen: own it right after.
      if (event->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { Own(); });
      if (event->type() == QEvent::Hide) Release();
    }
    return false;
  }

 private:
  void Own() {
    if (!window_->isVisible() || !IsWindow(host_)) return;
    const HWND own = reinterpret_cast<HWND>(window_->winId());
    SetWindowLongPtrW(own, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(host_));
    if (window_->isModal() && IsWindowEnabled(host_)) {
      EnableWindow(host_, FALSE);
      disabled_ = true;
    }
  }
  void Release() {
    if (!disabled_) return;
    disabled_ = false;
    EnableWindow(host_, TRUE);
    // The system gave the activation elsewhere while the host was disabled.
    if (GetWindowThreadProcessId(host_, nullptr) == GetCurrentThreadId())
      SetActiveWindow(host_);
    else
      SetForegroundWindow(host_);
  }

  QWidget* window_;
  HWND host_;
  bool disabled_ = false;
};

}  // namespace

void PlaceOverHost(QWidget* window) {
  if (!window) return;
  // Owners are windows of the system: only Qt's platform of native windows
  // has them (not the offscreen one).
  const HWND host =
      QGuiApplication::platformName() == QStringLiteral("windows") ? HostWindowHandle() : nullptr;
  if (!host) {
    CentreOverActiveWindow(window);
    return;
  }
  if (QWindow* ours = QtWindowOf(host)) {
    // One of the module's windows: Qt owns the new one by it, when told
    // before it makes the native window.
    if (ours != window->windowHandle()) {
      window->winId();  // makes the native window and its QWindow
      if (QWindow* own = window->windowHandle()) own->setTransientParent(ours);
      CentreOn(window, ours->frameGeometry());
    }
    return;
  }
  new HostOwnership(window, host);  // a child of `window`, gone with it
  CentreOn(window, HostFrame(host));
}

}  // namespace lis
