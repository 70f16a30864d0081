#pragma once
// The dispense result query window, a base form over DispenseResultQueryView:
// the query panel hands its values to the view before every refresh and on
// every radio or lookup choice, the grids and the card show the view's
// models, and every button runs the view's handler. The window reads the
// button states again after every handler and every move of the sample list.

#include <QDialog>
#include <array>

#include "platform/WindowViews.h"
#include "ui/BaseForm.h"

class QButtonGroup;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace lis::ui {

class CardView;
class GridView;
class ShortCodeEdit;

class DispenseResultQueryWindow : public BaseForm {
  Q_OBJECT

 public:
  DispenseResultQueryWindow(DispenseResultQueryView& view, WindowServices& services,
                            QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildQueryPanel();
  QWidget* BuildSamplePanel();
  QWidget* BuildCardPanel();
  // The columns of the query panel after a change of its size.
  void LayOutQueryPanel();
  // The filter as the panel's controls hold it.
  DispenseResultFilter ReadFilter() const;
  void ShowFilter(const DispenseResultFilter& filter);
  void Refresh();
  void UpdateButtons();
  // Runs a handler of the view, then reads the button states again.
  template <typename Handler>
  void Run(Handler handler);

  DispenseResultQueryView& view_;
  bool shown_ = false;

  QWidget* pnlQuery_ = nullptr;
  QGroupBox* queryBox_ = nullptr;
  QWidget* columns_[3] = {};
  QDateEdit* dtpbegin_ = nullptr;
  QDateEdit* dtpend_ = nullptr;
  QLineEdit* mebegintime_ = nullptr;
  QLineEdit* meendtime_ = nullptr;
  QLineEdit* edtserialno_ = nullptr;
  QLineEdit* edtpatno_ = nullptr;
  std::array<ShortCodeEdit*, kResultQueryLookupCount> lookups_{};
  QButtonGroup* rgSickType_ = nullptr;
  QButtonGroup* rgDisposeState_ = nullptr;

  GridView* sampleGrid_ = nullptr;
  GridView* itemGrid_ = nullptr;
  CardView* card_ = nullptr;

  QToolButton* btnPrint_ = nullptr;
  QPushButton* btnDispenseAdjust_ = nullptr;
  QPushButton* btnDispenseCancel_ = nullptr;
  QPushButton* btnModify_ = nullptr;
  QPushButton* btnGroup_ = nullptr;
};

}  // namespace lis::ui
