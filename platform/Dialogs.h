#pragma once
// The one way the library talks to staff: message boxes and the windows the
// engine opens. Engine code never calls a toolkit directly: it asks the
// current Dialogs implementation for boxes, and the window route below for
// windows. A toolkit module plugs in here: it installs its Dialogs, and its
// factories for the windows it draws.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lis {

// The windows the library opens, each made by the factory installed for its
// kind and shown through CurrentDialogs().ShowModalWindow.
enum class WindowKind : int {
  DispenseCancel,       // the dispense cancel dialog
  HandDispense,         // the manual dispense window
  SetEquipSampleNo,     // the instrument positions (set-instrument-sample-number) window
  DispenseResultQuery,  // the dispense result query window
  SetSampleNo,          // the sample-number dialog of the result window
  SerialNoOrder,        // the ordering-number dialog of the manual dispense window
};
inline constexpr int kWindowKindCount = 6;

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
  // Which window this is; a toolkit draws the window of the kind over the
  // kind's view interface (platform/WindowViews.h), which the logic then
  // implements.
  virtual WindowKind Kind() const = 0;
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

// The window route

// What a window is opened with; each kind reads only its own fields.
struct WindowRequest {
  WindowKind kind = WindowKind::DispenseCancel;
  // DispenseCancel, SetSampleNo, SerialNoOrder: the barcode as given, not quoted
  std::string serialNo;
  bool adjustMode = false;    // HandDispense: false in a dispense run
  std::string barcodes;       // HandDispense: the run's barcode list (SQL literals)
  std::string itemList;       // SetEquipSampleNo: the item list (empty in a run)
  std::string listSql;        // SetEquipSampleNo: the statement of the rows shown
  std::int64_t itemNo = 0;    // SetSampleNo: the item of the result
  std::string equipName;      // SetSampleNo: the target's name as the result window shows it
  std::int64_t equipNo = 0;   // SetSampleNo: the target number (negative: a manual bench)
  std::string dispenseTime;   // SetSampleNo: the result's DispenseTime, "yyyy-mm-dd hh:nn:ss"
  std::string serialNoOrder;  // SerialNoOrder: the ordering number handed in
  // SerialNoOrder: where the dialog keeps the ordering number it hands back,
  // up to date however it closes (the caller's string; nullptr: not read).
  std::string* serialNoOrderOut = nullptr;
};

// Makes the logic of the window for `request`; may return nullptr (no window).
using WindowFactory = std::function<std::unique_ptr<ModalWindowLogic>(const WindowRequest&)>;

// Installs `factory` for `kind` (an empty one removes it) and returns the previous one.
WindowFactory InstallWindowFactory(WindowKind kind, WindowFactory factory);
// True when a factory is installed for `kind`.
bool WindowAvailable(WindowKind kind);
// Makes the window of `request.kind` and shows it modally; returns its modal
// result (kButtonOk or kButtonCancel), or std::nullopt when no factory is
// installed for the kind or the factory made no window. What the factory or
// the window throws goes through to the caller.
std::optional<int> OpenModalWindow(const WindowRequest& request);
// Removes every factory (library unload).
void ResetWindowFactories();

}  // namespace lis
