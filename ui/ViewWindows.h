#pragma once
// The windows the Qt module draws over the view interfaces of
// platform/WindowViews.h. Each is a thin dialog: it lays the window out,
// shows the view's grids and texts, and hands every button to the view.
// Controls are named as the window's components are (objectName), for
// example "btnOK" and "edtSampleNo".

#include <QDialog>
#include <memory>

#include "platform/WindowViews.h"
#include "ui/BaseForm.h"

class QLineEdit;
class QPlainTextEdit;

namespace lis::ui {

class GridView;

// The window of `window`'s kind over its view interface, or nullptr for a
// kind this module does not draw. `services` and `window` outlive the result.
std::unique_ptr<QDialog> MakeViewWindow(ModalWindowLogic& window, WindowServices& services);

// The dispense cancel dialog: "确定(&O)" closes with OK when the view
// confirms, else with Cancel; "取消(&C)" closes with Cancel. Nothing else
// closes it.
class DispenseCancelWindow : public QDialog {
  Q_OBJECT

 public:
  explicit DispenseCancelWindow(DispenseCancelView& view, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  DispenseCancelView& view_;
  bool shown_ = false;
};

// The sample-number dialog: the edit shows the old number once the view is
// shown; "确定(&O)" (the default button) closes with OK when the view takes
// the number, else the edit takes the focus.
class SetSampleNoWindow : public QDialog {
  Q_OBJECT

 public:
  explicit SetSampleNoWindow(SetSampleNoView& view, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  SetSampleNoView& view_;
  QLineEdit* edit_;
  bool shown_ = false;
};

// The ordering-number dialog, a base form: its edit takes only digits and
// Backspace; every change goes to the view; "确定" closes when the view takes
// the number; the close box closes without asking.
class SerialNoOrderWindow : public BaseForm {
  Q_OBJECT

 public:
  SerialNoOrderWindow(SerialNoOrderView& view, WindowServices& services, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SerialNoOrderView& view_;
  QLineEdit* edit_;
  bool shown_ = false;
};

// The instrument-position dialog: stays on top; the memo follows the grid's
// current row; "确定(&O)" hands a cell being edited to the grid, then runs the
// view's OK and closes with OK; "取消(&C)" closes with Cancel.
class SetEquipSampleNoWindow : public QDialog {
  Q_OBJECT

 public:
  explicit SetEquipSampleNoWindow(SetEquipSampleNoView& view, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowItemList();

  SetEquipSampleNoView& view_;
  GridView* grid_;
  QPlainTextEdit* memo_;
  bool shown_ = false;
};

}  // namespace lis::ui
