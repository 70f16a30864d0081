#pragma once
// The windows whose logic the engine holds, on the window route of
// platform/Dialogs.h.

namespace lis {

// Installs the factories of the dispense cancel dialog, the manual dispense
// window, the instrument-position dialog, the sample-number dialog, the
// ordering-number dialog and the dispense result query window;
// RemoveEngineWindows takes them away again. A toolkit module that wraps
// them installs its own after these.
void InstallEngineWindows();
void RemoveEngineWindows();

}  // namespace lis
