// The host's window as the owner of the module's windows: a window owned by
// another stays in front of it and is minimised with it, whichever toolkit
// made the two; and while a modal window of the module is up, the host's
// window takes no input, as with the system's own modal dialogs.

#include <windows.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "ui/HostWindow.h"

namespace lis::ui {
namespace {

// The window staff work in: the calling thread's active window, else the
// foreground window when it belongs to this process (a host whose window
// lives on another thread); nullptr when there is neither, or when Qt does
// not run on native windows (its offscreen platform).
HWND HostWindowHandle() {
  if (QGuiApplication::platformName() != QStringLiteral("windows")) return nullptr;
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

// Follows one window of the module from its show to its hide: the host's
// window becomes its owner once it is on screen (Qt 6.4 sets a native
// window's owner itself when it shows it, and clears one that it did not
// make), and a modal one disables the host's window until it goes.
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

// Makes the host's window (`host`) the owner of `window` and its transient
// parent in Qt, which then centres a window it places itself over it; returns
// that parent, or nullptr when `host` is `window` itself.
QWindow* Own(QWidget* window, HWND host) {
  window->winId();  // makes the native window and its QWindow
  QWindow* own = window->windowHandle();
  if (!own || reinterpret_cast<HWND>(own->winId()) == host) return nullptr;
  QWindow* parent = QtWindowOf(host);
  if (!parent) {
    // A window of the host's toolkit: a stand-in that `window` deletes.
    parent = QWindow::fromWinId(reinterpret_cast<WId>(host));
    if (!parent) return nullptr;
    static_cast<QObject*>(parent)->setParent(window);
    new HostOwnership(window, host);  // a child of `window`, gone with it
  }
  own->setTransientParent(parent);
  return parent;
}

void CentreOn(QWidget* window, const QRect& area) {
  if (area.isEmpty()) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

}  // namespace

void OwnByHost(QWidget* window) {
  if (!window) return;
  if (const HWND host = HostWindowHandle()) Own(window, host);
}

void PlaceOverHost(QWidget* window) {
  if (!window) return;
  const HWND host = HostWindowHandle();
  if (QWindow* parent = host ? Own(window, host) : nullptr) {
    CentreOn(window, parent->frameGeometry());
    return;
  }
  // As on other platforms: over Qt's active window, else on the primary screen.
  const QWidget* active = QApplication::activeWindow();
  if (active && active != window)
    CentreOn(window, active->frameGeometry());
  else if (const QScreen* screen = QGuiApplication::primaryScreen())
    CentreOn(window, screen->availableGeometry());
}

}  // namespace lis::ui
