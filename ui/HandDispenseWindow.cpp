/*
 * Builds two tab pages of grids, check boxes and buttons and sends user actions down one path: a
 * Qt signal reaches Handle, the view's handler runs, then ShowState copies the view's state back
 * into the widgets. The view holds the state and the widgets only mirror it, so a choice the view
 * turns down is undone on screen. Nothing is mirrored until the first showEvent has run FormShow,
 * which shown_ records. Both pages are built in either mode, since ShowState touches widgets of
 * both.
 */
#include "ui/HandDispenseWindow.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <initializer_list>

#include "ui/GridView.h"
#include "ui/WindowStyle.h"

namespace lis::ui {
namespace {

QString Text(const char* text) { return QString::fromUtf8(text); }

// The width of each page's item list; the target list takes the rest.
constexpr int kNoDispenseWidth = 290;
// The window is 842 wide with layout margins of 4 on each side, so the tab widget gets 834 and
// this list leaves the targets at most 364, less the page's own margins and spacing.
constexpr int kDispenseItemWidth = 470;

// The object name lets findChild reach the grid later, as the constructor does with "DBGrid".
GridView* Grid(GridModel& model, const char* name, QWidget* parent) {
  auto* grid = new GridView(model, parent);
  grid->setObjectName(QString::fromLatin1(name));
  return grid;
}

QPushButton* Button(const char* text, const char* name, QWidget* parent) {
  QPushButton* button = PlainButton(Text(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QCheckBox* CheckBox(const char* text, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(Text(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

// A group box around `grid`, with `above` (when given) over it.
QGroupBox* Box(const char* title, GridView* grid, QWidget* above, QWidget* parent) {
  auto* box = new QGroupBox(Text(title), parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(4, 4, 4, 4);
  if (above) layout->addWidget(above);
  layout->addWidget(grid, 1);
  return box;
}

// A page's layout: the item list of fixed `leftWidth` beside the target list,
// and below them a row of buttons, `leading` on the left, `trailing` on the right.
void LayOutPage(QWidget* page, QGroupBox* left, int leftWidth, QGroupBox* right,
                std::initializer_list<QWidget*> leading, std::initializer_list<QWidget*> trailing) {
  left->setFixedWidth(leftWidth);
  auto* grids = new QHBoxLayout;
  grids->addWidget(left);
  grids->addWidget(right, 1);
  auto* bottom = new QHBoxLayout;
  for (QWidget* w : leading) bottom->addWidget(w);
  bottom->addStretch(1);
  for (QWidget* w : trailing) bottom->addWidget(w);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grids, 1);
  layout->addLayout(bottom);
}

}  // namespace

HandDispenseWindow::HandDispenseWindow(HandDispenseView& view, WindowServices& services,
                                       QWidget* parent)
    : BaseForm(services, kFormName, parent), view_(view), pages_(new QTabWidget(this)) {
  setWindowTitle(QString::fromStdString(view.Caption()));
  setFixedSize(842, 590);
  pages_->setObjectName(QStringLiteral("PageControl"));
  // The first addTab makes its page current, and hiding the current tab moves to the other one.
  // Both happen before currentChanged is connected below, so the view hears of neither.
  pages_->addTab(DispensePage(), Text(HandDispenseView::kDispensePageCaption));
  pages_->addTab(AdjustPage(), Text(HandDispenseView::kAdjustPageCaption));
  // The adjustment mode offers only its own page.
  if (view.AdjustMode()) pages_->setTabVisible(HandDispenseView::kDispensePage, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(pages_);

  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    // Without the choosingPage_ test the view would get the page it chose itself back as if the
    // user had clicked the tab.
    if (choosingPage_ || !shown_) return;
    Handle([this, page] { view_.PageControlChange(page); });
  });
  // The adjustment button follows the rows of page 1's target list.
  connect(&findChild<GridView*>(QStringLiteral("DBGrid"))->tableModel(),
          &GridTableModel::currentRowChanged, this, [this] { ShowState(); });
}

QWidget* HandDispenseWindow::DispensePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsNoDispense"));
  auto* items = Grid(view_.NoDispenseGrid(), "dbgNoDispense", page);
  auto* targets = Grid(view_.EquipmentGrid(), "dbgEquipment", page);
  equipItem_ = CheckBox(HandDispenseView::kEquipItemText, "cbEquipItem", page);
  sameItem_ = CheckBox(HandDispenseView::kSameItemText, "cbSameItem", page);
  auto* dispense = Button(HandDispenseView::kDispenseText, "btnDispense", page);
  auto* close = Button(HandDispenseView::kCloseText, "btnClose", page);

  QGroupBox* left = Box(HandDispenseView::kNoDispenseBox, items, nullptr, page);
  QGroupBox* right = Box(HandDispenseView::kEquipmentBox, targets, equipItem_, page);
  LayOutPage(page, left, kNoDispenseWidth, right, {sameItem_}, {dispense, close});

  // setChecked does not emit clicked (it emits toggled), so ShowState's updates cannot run these
  // handlers.
  connect(equipItem_, &QCheckBox::clicked, this,
          [this](bool checked) { Handle([this, checked] { view_.cbEquipItemClick(checked); }); });
  connect(sameItem_, &QCheckBox::clicked, this,
          [this](bool checked) { Handle([this, checked] { view_.cbSameItemClick(checked); }); });
  connect(dispense, &QPushButton::clicked, this,
          [this] { Handle([this] { view_.btnDispenseClick(); }); });
  connect(close, &QPushButton::clicked, this,
          [this] { Handle([this] { view_.btnCloseClick(); }); });
  // The clicked index is dropped, as the handler takes no row; GridView keeps the grid model's
  // current row in step.
  connect(items, &QAbstractItemView::doubleClicked, this,
          [this] { Handle([this] { view_.dbgNoDispenseDblClick(); }); });
  return page;
}

// Makes the grid named "DBGrid", so it must run before the constructor looks that name up to
// connect currentRowChanged.
QWidget* HandDispenseWindow::AdjustPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsAdjust"));
  auto* items = Grid(view_.DispenseItemGrid(), "dbgDispenseItem", page);
  auto* targets = Grid(view_.AdjustEquipmentGrid(), "DBGrid", page);
  equipItem1_ = CheckBox(HandDispenseView::kEquipItemText, "cbEquipItem1", page);
  equipAdjust_ = Button(HandDispenseView::kEquipAdjustText, "btnEquipAdjust", page);
  auto* write = Button(HandDispenseView::kWriteSectionText, "bbwritesectin", page);
  auto* close = Button(HandDispenseView::kCloseText, "BitBtn1", page);

  QGroupBox* left = Box(HandDispenseView::kDispenseItemBox, items, nullptr, page);
  QGroupBox* right = Box(HandDispenseView::kEquipmentBox, targets, equipItem1_, page);
  LayOutPage(page, left, kDispenseItemWidth, right, {}, {equipAdjust_, write, close});

  connect(equipItem1_, &QCheckBox::clicked, this,
          [this](bool checked) { Handle([this, checked] { view_.cbEquipItem1Click(checked); }); });
  connect(equipAdjust_, &QPushButton::clicked, this,
          [this] { Handle([this] { view_.btnEquipAdjustClick(); }); });
  connect(write, &QPushButton::clicked, this,
          [this] { Handle([this] { view_.bbwritesectinClick(); }); });
  connect(close, &QPushButton::clicked, this,
          [this] { Handle([this] { view_.btnCloseClick(); }); });
  connect(items, &QAbstractItemView::doubleClicked, this,
          [this] { Handle([this] { view_.dbgDispenseItemDblClick(); }); });
  return page;
}

// FormShow runs at the first show only; hiding and showing the window again leaves the view's
// state alone. shown_ is set after FormShow, so row changes that FormShow causes find ShowState
// still off, and one full update follows.
void HandDispenseWindow::showEvent(QShowEvent* event) {
  BaseForm::showEvent(event);
  if (shown_) return;
  view_.FormShow();
  shown_ = true;
  ShowState();
}

template <typename Handler>
void HandDispenseWindow::Handle(Handler handler) {
  handler();
  ShowState();
}

void HandDispenseWindow::ShowState() {
  if (!shown_) return;
  {
    const QSignalBlocker blockEquipItem(equipItem_);
    const QSignalBlocker blockEquipItem1(equipItem1_);
    const QSignalBlocker blockSameItem(sameItem_);
    equipItem_->setChecked(view_.EquipItemChecked());
    equipItem1_->setChecked(view_.EquipItem1Checked());
    sameItem_->setChecked(view_.SameItemChecked());
  }
  equipAdjust_->setEnabled(view_.EquipAdjustEnabled());
  // If the user picks tab 1 and the view stays on 0, this turns the tabs back to 0.
  // setCurrentIndex emits currentChanged before it returns, so choosingPage_ has to be true around
  // the call.
  if (pages_->currentIndex() != view_.CurrentPage()) {
    choosingPage_ = true;
    pages_->setCurrentIndex(view_.CurrentPage());
    choosingPage_ = false;
  }
  // Comes last because accept hides the window and ends a modal run; isVisible keeps a window
  // already hidden from being accepted again.
  if (view_.MustClose() && isVisible()) accept();
}

}  // namespace lis::ui
