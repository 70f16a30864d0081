/*
 * Translates message box requests into Qt's terms and the pressed button back into a button code,
 * and runs view windows as modal dialogs. Both calls block until the user answers, and both tie
 * the window to the host's before exec shows it. A window kind that MakeViewWindow does not draw
 * is passed on to the wrapped Dialogs.
 */
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>

#include "ui/HostWindow.h"
#include "ui/ViewWindows.h"

namespace lis::ui {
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
    // Any other code, kButtonOk included, becomes Ok.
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

}  // namespace

// Takes ownership of `windows`, which ShowModalWindow calls without a null check for kinds not
// drawn here.
QtDialogs::QtDialogs(std::unique_ptr<Dialogs> windows, WindowServices& services)
    : windows_(std::move(windows)), services_(services) {}

int QtDialogs::ShowMessage(const MessageBoxRequest& request) {
  // Modal to the whole application: every other window, the host's
  // included, is disabled while the box is up, and the one active before is
  // active again when it closes.
  QMessageBox box(ToQtIcon(request.icon), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), ToQtButtons(request.buttons),
                  QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(ToQtButton(request.defaultButton));
  // Both settings come before OwnByHost, which may already make the native window, and before
  // exec, which shows it.
  if (request.noFocus) {
    box.setAttribute(Qt::WA_ShowWithoutActivating);
    box.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  }
  OwnByHost(&box);
  box.exec();
  return FromQtButton(box.standardButton(box.clickedButton()));
}

int QtDialogs::ShowModalWindow(ModalWindowLogic& window) {
  std::unique_ptr<QDialog> dialog = MakeViewWindow(window, services_);
  // A null dialog means the kind is not drawn here; the wrapped Dialogs' answer is returned
  // unchanged.
  if (!dialog) return windows_->ShowModalWindow(window);
  dialog->setWindowModality(Qt::ApplicationModal);
  PlaceOverHost(dialog.get());
  // Whatever ends the dialog other than accept, closing its window included, counts as Cancel.
  return dialog->exec() == QDialog::Accepted ? kButtonOk : kButtonCancel;
}

}  // namespace lis::ui
