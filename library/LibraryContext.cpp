#include "library/LibraryContext.h"

#include <exception>
#include <utility>

#include "common/Logs.h"
#include "engine/EngineWindows.h"
#include "engine/WorkState.h"
#include "library/UiDialogs.h"
#include "platform/Os.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"

namespace lis {
namespace {

constexpr const char* kKeyAutoConfirm = "AutoConfirm";
constexpr const char* kKeyUserInterface = "UserInterface";
// The run-log prefix of a message box answered without a screen.
constexpr const char* kMessageBoxLogPrefix = "消息框 ";

// The dialogs that the settings file asks for: the Qt ones when a screen is
// wanted and can be had, the non-interactive ones otherwise. `uiFolder` is
// where the Qt module is looked for (empty: the library's own folder).
std::unique_ptr<Dialogs> DialogsFromSettings(const std::string& uiFolder) {
  const std::string& ini = GlobalVars().IniFileName;
  const bool autoConfirm =
      ReadIniValue(ini, kIniSectionLocalConfig, kKeyAutoConfirm, kFlagOff) == kFlagOn;
  auto nonInteractive = std::make_unique<NonInteractiveDialogs>(
      [](const std::string& line) { AppendRunLog(kMessageBoxLogPrefix + line); }, autoConfirm);
  const UiChoice choice = ParseUiChoice(UserInterfaceSetting(ini));
  return ChooseDialogs(choice, uiFolder, std::move(nonInteractive));
}

}  // namespace

std::string UserInterfaceSetting(const std::string& ini) {
  // The environment wins, so that one start (a test, an IT person trying the
  // windows) can ask for a screen without touching the workstation's settings.
  if (std::string env = EnvironmentValue(kUserInterfaceEnvironment); !env.empty()) return env;
  return ReadIniValue(ini, kIniSectionLocalConfig, kKeyUserInterface, "auto");
}

StartStatus LibraryContext::Start(LibraryOptions options,
                                  std::unique_ptr<LibraryContext>* context) {
  context->reset();
  std::unique_ptr<LibraryContext> started(new LibraryContext);
  try {
    started->dm_ = std::make_unique<TdmMain>();
    InstallDialogs(options.dialogs ? std::move(options.dialogs)
                                   : DialogsFromSettings(options.uiModuleFolder));
    started->dialogsInstalled_ = true;
    if (!started->dm_->ConnectDatabase()) return StartStatus::NoConnection;
    started->dm_->LoadLookupData();
    started->dm_->LoadParameters();
    started->dm_->SelectDispenseType();
    if (!DispenseWorkStateExists()) {
      CreateDispenseWorkState();
      started->ownsWorkState_ = true;
    }
    InstallEngineWindows();
    started->windowsInstalled_ = true;
  } catch (const std::exception&) {
    // A step that ends start-up has logged what it could; the status says the rest.
    return StartStatus::Failed;
  }
  SetDmMain(started->dm_.get());
  *context = std::move(started);
  return StartStatus::Started;
}

LibraryContext::~LibraryContext() { Stop(); }

void LibraryContext::Stop() noexcept {
  if (dmMain() == dm_.get()) SetDmMain(nullptr);
  if (windowsInstalled_) RemoveEngineWindows();
  if (ownsWorkState_) FreeDispenseWorkState();
  if (dialogsInstalled_) InstallDialogs(nullptr);
  dm_.reset();  // closes the connection
}

}  // namespace lis
