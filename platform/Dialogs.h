#pragma once
// The one way the library talks to staff: message boxes (and, as they come,
// the windows the engine opens). Engine code never calls a toolkit directly;
// it asks the current Dialogs implementation.

#include <functional>
#include <memory>
#include <string>

namespace lis {

// Button codes as the host platform numbers them.
enum DialogButton : int { kButtonOk = 1, kButtonCancel = 2, kButtonYes = 6, kButtonNo = 7 };

enum class MessageIcon { None, Error, Warning, Information, Question };
enum class MessageButtons { Ok, YesNo, YesNoCancel };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
  int defaultButton = kButtonOk;  // the button Enter presses
  bool noFocus = false;           // shown without taking the focus
};

// The logic of a modal window the library opens (the window itself is the
// toolkit's). It lives in a plain class so that it runs and is tested without
// a screen; a Dialogs implementation shows it, or answers for it.
class ModalWindowLogic {
 public:
  virtual ~ModalWindowLogic() = default;
  virtual std::string Caption() const = 0;
  // What the window does when nobody sits in front of it and the answer is to
  // be OK: loads what it shows and goes through its OK button (questions it
  // asks go through the message boxes as usual). Returns the modal result,
  // kButtonOk or kButtonCancel.
  virtual int RunUnattended() = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a modal message box and returns the button that closed it.
  virtual int ShowMessage(const MessageBoxRequest& request) = 0;
  // Shows a modal window and returns its modal result (kButtonOk or kButtonCancel).
  virtual int ShowModalWindow(ModalWindowLogic& window) = 0;
};

// For hosts without a screen and for unattended reception lines: each box is
// written through `log` and answered with its default button, or with Yes/OK
// when `autoConfirm` is set. Windows are not shown: they end with Cancel, or,
// with `autoConfirm`, run unattended through their OK button.
class NonInteractiveDialogs : public Dialogs {
 public:
  NonInteractiveDialogs(std::function<void(const std::string&)> log, bool autoConfirm)
      : log_(std::move(log)), autoConfirm_(autoConfirm) {}
  int ShowMessage(const MessageBoxRequest& request) override;
  int ShowModalWindow(ModalWindowLogic& window) override;
  bool autoConfirm() const { return autoConfirm_; }

 private:
  std::function<void(const std::string&)> log_;
  bool autoConfirm_;
};

// The implementation in use. Until one is installed, a non-interactive one
// that writes nowhere stands in.
Dialogs& CurrentDialogs();
// Installs `dialogs` (nullptr restores the stand-in) and returns the previous one.
std::unique_ptr<Dialogs> InstallDialogs(std::unique_ptr<Dialogs> dialogs);

}  // namespace lis
