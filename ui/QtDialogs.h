#pragma once
// The Qt dialogs: the system's message boxes as Qt message boxes, and the
// windows this module draws over their view interfaces.

#include <memory>

#include "platform/Dialogs.h"
#include "platform/WindowViews.h"

namespace lis::ui {

class QtDialogs : public Dialogs {
 public:
  // `windows` shows the windows of the kinds not drawn here; `services`
  // outlive the dialogs. A QApplication must exist while they are used.
  QtDialogs(std::unique_ptr<Dialogs> windows, WindowServices& services);

  // Modal to the whole application, over the window active now.
  int ShowMessage(const MessageBoxRequest& request) override;
  // Runs the window of `window`'s kind modally, centred over the host's
  // window: kButtonOk when it closed with OK, else kButtonCancel. Kinds not
  // drawn here go to the windows given at creation.
  int ShowModalWindow(ModalWindowLogic& window) override;

 private:
  std::unique_ptr<Dialogs> windows_;
  WindowServices& services_;
};

}  // namespace lis::ui
