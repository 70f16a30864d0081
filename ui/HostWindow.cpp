/*
 * Centres a window on an area, the active window's frame or else the primary screen, and shifts it
 * to stay within the screen's usable part.
 */
#include "HostWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace lis {

void CentreOn(QWidget* window, const QRect& area) {
  if (!window || !area.isValid()) return;
  window->ensurePolished();
  window->adjustSize();
  QRect placed(QPoint(0, 0), window->size());
  placed.moveCenter(area.center());
  if (const QScreen* screen = QGuiApplication::screenAt(area.center())) {
    const QRect room = screen->availableGeometry();
    // With room from 0 to 1919 and a width of 800, a left edge of 1500 becomes 1119. The outer max
    // wins for a window wider than the room, which then starts at its left edge.
    placed.moveLeft(std::max(room.left(), std::min(placed.left(), room.right() - placed.width())));
    placed.moveTop(std::max(room.top(), std::min(placed.top(), room.bottom() - placed.height())));
  }
  window->move(placed.topLeft());
}

void CentreOverActiveWindow(QWidget* window) {
  if (!window) return;
  const QWidget* active = QApplication::activeWindow();
  if (active && active != window) {
    CentreOn(window, active->frameGeometry());
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    CentreOn(window, screen->availableGeometry());
  }
}

}  // namespace lis
