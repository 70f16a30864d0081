#pragma once
// Where a window of the library appears: over the host's window.

class QWidget;

namespace lis::ui {

// Centres the top-level `window` (sized already) on the host's window that is
// active now, or on the primary screen when there is none. A platform may
// also make that host window the owner of `window`, so that the window stays
// in front of it.
void PlaceOverHost(QWidget* window);

}  // namespace lis::ui
