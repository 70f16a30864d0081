#pragma once
// Where a window of the library appears: over the host's window.

class QWidget;

namespace lis::ui {

// Centres the top-level `window` (sized already) on the host's window that is
// active now, or on the primary screen when there is none. A platform may
// also make that host window the owner of `window`, so that the window stays
// in front of it.
void PlaceOverHost(QWidget* window);

// Only the owner part of PlaceOverHost, for a window that Qt places itself
// (a message box, sized only when it shows): on Windows the host's window
// owns `window` (made, not shown yet), and Qt centres it over that window;
// elsewhere nothing changes.
void OwnByHost(QWidget* window);

}  // namespace lis::ui
