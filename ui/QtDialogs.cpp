// The Qt dialogs: the message boxes of the system as Qt message boxes. The
// windows the engine opens still go through the dialogs handed in at creation.

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <memory>

#include "HostWindow.h"
#include "ModuleFolder.h"
#include "platform/Dialogs.h"
#include "platform/DialogsModule.h"
#include "platform/ScreenPresence.h"
#include "platform/WindowViews.h"

namespace lis {
namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::Ok:
      break;
  }
  return QMessageBox::Ok;
}

QMessageBox::StandardButton ToQtButton(int code) {
  switch (code) {
    case kButtonYes:
      return QMessageBox::Yes;
    case kButtonNo:
      return QMessageBox::No;
    case kButtonCancel:
      return QMessageBox::Cancel;
    default:
      return QMessageBox::Ok;
  }
}

// A box closed without a button of its own (the window closed) answers Cancel:
// nothing was confirmed.
int FromQtButton(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return kButtonOk;
    case QMessageBox::Yes:
      return kButtonYes;
    case QMessageBox::No:
      return kButtonNo;
    default:
      return kButtonCancel;
  }
}

class QtDialogs : public Dialogs {
 public:
  QtDialogs(std::unique_ptr<Dialogs> windows, WindowServices& services)
      : windows_(std::move(windows)), services_(services) {}

  int ShowMessage(const MessageBoxRequest& request) override {
    // Modal to the whole application: every other window, the host's
    // included, is disabled while the box is up, and the one active before is
    // active again when it closes.
    QMessageBox box(ToQtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), ToQtButtons(request.buttons),
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(ToQtButton(request.defaultButton));
    if (request.noFocus) {
      box.setAttribute(Qt::WA_ShowWithoutActivating);
      box.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    }
    PlaceOverHost(&box);
    box.exec();
    return FromQtButton(box.standardButton(box.clickedButton()));
  }

  int ShowModalWindow(ModalWindowLogic& window) override {
    return windows_->ShowModalWindow(window);
  }

 private:
  std::unique_ptr<Dialogs> windows_;
  [[maybe_unused]] WindowServices& services_;
};

}  // namespace
}  // namespace lis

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
    const QString folder = lis::ModuleFolder();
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
  return new lis::QtDialogs(std::unique_ptr<lis::Dialogs>(windows), *services);
}
