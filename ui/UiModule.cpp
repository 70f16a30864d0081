// The module's one entry: the Qt dialogs, with the application object they
// need.

#include <QApplication>
#include <QString>
#include <memory>

#include "platform/Dialogs.h"
#include "platform/DialogsModule.h"
#include "platform/ScreenPresence.h"
#include "platform/WindowViews.h"
#include "ui/ModuleFolder.h"
#include "ui/QtDialogs.h"

extern "C" LISD_UI_ENTRY_EXPORT lis::Dialogs* lisd_ui_make_dialogs(lis::Dialogs* windows,
                                                                   lis::WindowServices* services,
                                                                   const char** reason) {
  const char* unused = nullptr;
  if (!reason) reason = &unused;
  if (!windows || !services) {
    *reason = "no dialogs for the windows or no window services were given";
    return nullptr;
  }
  if (!QCoreApplication::instance()) {
    // Without a display Qt ends the process while making the application
    // object; refuse before that.
    if (!lis::ScreenAvailable()) {
      *reason = lis::kNoScreenReason;
      return nullptr;
    }
    // Qt's plugins (platforms, styles) beside the module first: the host's
    // folder has none, or others.
    const QString folder = lis::ui::ModuleFolder();
    if (!folder.isEmpty()) QCoreApplication::addLibraryPath(folder);
    // Made once and kept for the life of the process: Qt cannot be started a
    // second time, and the host may go on using it.
    static int argc = 1;
    static char name[] = "lisdispense";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    *reason = "the host's application object has no widgets";
    return nullptr;
  }
  return new lis::ui::QtDialogs(std::unique_ptr<lis::Dialogs>(windows), *services);
}
