// The module's one entry: the Qt dialogs, with the application object they
// need.

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/Dialogs.h"
#include "platform/DialogsModule.h"
#include "platform/WindowViews.h"
#include "ui/QtDialogs.h"

namespace lis {
namespace {

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace
}  // namespace lis

extern "C" __attribute__((visibility("default"))) lis::Dialogs* lisd_ui_make_dialogs(
    lis::Dialogs* windows, lis::WindowServices* services, const char** reason) {
  const char* unused = nullptr;
  if (!reason) reason = &unused;
  if (!windows || !services) {
    *reason = "no dialogs for the windows or no window services were given";
    return nullptr;
  }
  if (!QCoreApplication::instance()) {
    // Without a display Qt ends the process while making the application
    // object; refuse before that.
    if (!lis::DisplayNamed()) {
      *reason = "no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)";
      return nullptr;
    }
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
