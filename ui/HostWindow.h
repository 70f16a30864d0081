#pragma once
// Where the module's windows go: over the host's window, so that a message box
// or dialog opens where staff are looking and stays in front of the host.

class QRect;
class QWidget;

namespace lis {

// Places `window` (made, not shown yet) over the host's window. On Windows the
// host's window (the calling thread's active window, else the foreground
// window when it is this process's) also becomes its owner, so it stays in
// front of the host; elsewhere, and when there is no such window, it is
// centred on the active Qt window or the primary screen.
void PlaceOverHost(QWidget* window);

// The default of PlaceOverHost: centred on the active Qt window, or on the
// primary screen when there is none.
void CentreOverActiveWindow(QWidget* window);

// Moves `window` so that its centre is the centre of `area`, kept inside the
// available area of the screen there.
void CentreOn(QWidget* window, const QRect& area);

}  // namespace lis
