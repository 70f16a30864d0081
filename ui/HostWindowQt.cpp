// The portable placement: Qt's idea of the active window, else the primary
// screen.

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "ui/HostWindow.h"

namespace lis::ui {

void PlaceOverHost(QWidget* window) {
  if (!window) return;
  QRect area;
  QWidget* host = QApplication::activeWindow();
  if (host && host != window) {
    area = host->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (area.isEmpty()) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

// No owners across toolkits here: Qt places the box over its parent or on the
// screen.
void OwnByHost(QWidget*) {}

}  // namespace lis::ui
