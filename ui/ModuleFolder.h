#pragma once
// The folder of the module's own file (liblisdispense-ui.so,
// lisdispense-ui.dll), where its Qt plugins are looked for first: beside the
// module, not beside the host program.

#include <QString>

namespace lis::ui {

// The folder, or an empty text when the system cannot say.
QString ModuleFolder();

}  // namespace lis::ui
