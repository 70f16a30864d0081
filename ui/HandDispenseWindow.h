#pragma once
// The manual dispense window, a base form over HandDispenseView: two pages in
// a tab widget, the run's undispensed items with their targets, and the
// dispensed items of the window's barcodes with theirs. Every button, check
// box, double click and tab change goes to the view; afterwards the window
// shows what the view says (check boxes, the adjustment button) and closes
// once the view wants it closed.

#include <QTabWidget>

#include "platform/WindowViews.h"
#include "ui/BaseForm.h"

class QCheckBox;
class QPushButton;

namespace lis::ui {

class GridView;

class HandDispenseWindow : public BaseForm {
  Q_OBJECT

 public:
  // The window's component name, which names its layout files.
  static constexpr const char* kFormName = "frmHandDispenseItem";

  HandDispenseWindow(HandDispenseView& view, WindowServices& services, QWidget* parent = nullptr);

  QTabWidget* pages() const { return pages_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* DispensePage();
  QWidget* AdjustPage();
  // Runs `handler` of the view, then shows the state it left.
  template <typename Handler>
  void Handle(Handler handler);
  void ShowState();

  HandDispenseView& view_;
  QTabWidget* pages_;
  QCheckBox* equipItem_ = nullptr;
  QCheckBox* equipItem1_ = nullptr;
  QCheckBox* sameItem_ = nullptr;
  QPushButton* equipAdjust_ = nullptr;
  bool shown_ = false;
  // True while the window itself chooses the page: no tab change for the view.
  bool choosingPage_ = false;
};

}  // namespace lis::ui
