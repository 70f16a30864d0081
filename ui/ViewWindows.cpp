/*
 * Builds the modal dialogs over view objects that hold the logic. MakeViewWindow picks the dialog
 * class by the window's kind; each constructor lays out the view's grids and fields and connects
 * the buttons to the view's click methods. What a click method returns decides, in most dialogs,
 * between closing and staying open. The first show loads the data, guarded by shown_ so that a
 * later show does not load it again. The dialogs keep references to their views, which must
 * outlive them.
 */
#include "ui/ViewWindows.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/DispenseResultQueryWindow.h"
#include "ui/GridView.h"
#include "ui/HandDispenseWindow.h"
#include "ui/WindowStyle.h"

namespace lis::ui {
namespace {

// The view's strings are taken as UTF-8; toStdString gives the same encoding on the way back.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// A title bar without any button: the window closes through its own buttons.
constexpr Qt::WindowFlags kNoTitleButtons =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// The parent owns the grid, so callers keep the pointer without deleting it. The name is read as
// Latin-1; the same holds for the two helpers below.
GridView* Grid(GridModel& model, const char* name, QWidget* parent) {
  auto* grid = new GridView(model, parent);
  grid->setObjectName(QString::fromLatin1(name));
  return grid;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
  QPushButton* button = PlainButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QLineEdit* Edit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

void NoMargins(QBoxLayout* layout) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

}  // namespace

// The caller owns the dialog, while `window` stays with the caller and must live longer. The casts
// are unchecked: a Kind() that does not match the object's real interface is undefined behaviour,
// so a new kind needs its own case with the right view type.
std::unique_ptr<QDialog> MakeViewWindow(ModalWindowLogic& window, WindowServices& services) {
  // The kind says which view interface the window's logic implements.
  switch (window.Kind()) {
    case WindowKind::DispenseCancel:
      return std::make_unique<DispenseCancelWindow>(static_cast<DispenseCancelView&>(window));
    case WindowKind::SetSampleNo:
      return std::make_unique<SetSampleNoWindow>(static_cast<SetSampleNoView&>(window));
    case WindowKind::SerialNoOrder:
      return std::make_unique<SerialNoOrderWindow>(static_cast<SerialNoOrderView&>(window),
                                                   services);
    case WindowKind::SetEquipSampleNo:
      return std::make_unique<SetEquipSampleNoWindow>(static_cast<SetEquipSampleNoView&>(window));
    case WindowKind::HandDispense:
      return std::make_unique<HandDispenseWindow>(static_cast<HandDispenseView&>(window), services);
    case WindowKind::DispenseResultQuery:
      return std::make_unique<DispenseResultQueryWindow>(
          static_cast<DispenseResultQueryView&>(window), services);
  }
  // Reached only for a kind without a case above.
  return nullptr;
}

DispenseCancelWindow::DispenseCancelWindow(DispenseCancelView& view, QWidget* parent)
    : QDialog(parent, kNoTitleButtons), view_(view) {
  setObjectName(QStringLiteral("frmDispenseCancel"));
  // The caption is read once, here, before FormShow has run.
  setWindowTitle(Text(view.Caption()));
  setFont(DesignFont(14));
  // The size is fixed and the parts divide it: 301 high less 73 for the top grid and 184 for the
  // middle leaves 44 for the warning and buttons. A change to one height comes out of that rest.
  setFixedSize(759, 301);

  auto* top = Grid(view.BarCodeItemGrid(), "dbgBarCodeItem", this);
  top->setFixedHeight(73);
  auto* results = Grid(view.DispenseResultGrid(), "DBGrid1", this);
  results->setFixedWidth(545);
  auto* reqst = Grid(view.ReqstResultGrid(), "dbgDispenseItem", this);

  auto* middle = new QHBoxLayout;
  NoMargins(middle);
  middle->addWidget(results);
  // Takes the width the results grid leaves: 759 - 545 = 214.
  middle->addWidget(reqst, 1);
  // A layout has no fixed height of its own, so a plain widget carries it.
  auto* middlePanel = new QWidget(this);
  middlePanel->setFixedHeight(184);
  middlePanel->setLayout(middle);

  auto* warning = new QVBoxLayout;
  warning->setSpacing(2);
  // The two labels are one running text, broken after "当前"; an edit to one has to read on into the
  // other.
  warning->addWidget(WarningLine(
      QStringLiteral("取消分发将对样本分发过程进行逆反，把样本状态还原到签收前的状态。当前"),
      this));
  warning->addWidget(WarningLine(QStringLiteral("样本号将分配给其他样本。"), this));
  auto* ok = Button(QStringLiteral("确定(&O)"), "btnOK", this);
  auto* cancel = Button(QStringLiteral("取消(&C)"), "btnCancel", this);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(8, 2, 8, 2);
  bottom->addLayout(warning);
  bottom->addStretch(1);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  NoMargins(layout);
  layout->addWidget(top);
  layout->addWidget(middlePanel);
  layout->addLayout(bottom, 1);

  // Either answer closes this dialog; only the result code tells the caller whether the view went
  // through with it.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (view_.btnOKClick())
      accept();
    else
      reject();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Qt sends a show event each time the dialog is shown, also after a hide, but the view's data is
// loaded just once.
void DispenseCancelWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  view_.FormShow();
}

void DispenseCancelWindow::keyPressEvent(QKeyEvent* event) {
  // Escape would close the dialog: it closes through its two buttons only.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// edit_ is made in the initializer list, before the layout below places it and the OK handler
// reads it.
SetSampleNoWindow::SetSampleNoWindow(SetSampleNoView& view, QWidget* parent)
    : QDialog(parent, kNoTitleButtons), view_(view), edit_(Edit("edtSampleNo", this)) {
  setObjectName(QStringLiteral("frmsetsampleno"));
  setWindowTitle(Text(view.Caption()));
  setFont(DesignFont(14));
  setFixedSize(657, 290);

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("分发项目"), this));
  left->addWidget(Grid(view.DispenseItemGrid(), "dbgDispenseItem", this), 1);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("小组结果信息"), this));
  right->addWidget(Grid(view.ReqstResultGrid(), "DBGrid1", this), 1);
  auto* grids = new QHBoxLayout;
  grids->addLayout(left, 1);
  grids->addLayout(right, 1);

  auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  // Enter in the number field presses this button.
  ok->setDefault(true);
  auto* cancel = Button(QStringLiteral("取消(&C)"), "btnCancel", this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("修改后的样本号"), this));
  bottom->addWidget(edit_, 1);
  bottom->addSpacing(24);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grids, 1);
  layout->addLayout(bottom);

  // When the view turns the number down, the dialog stays open with the text as typed and the
  // caret back in the field.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (view_.btnOKClick(edit_->text().toStdString()))
      accept();
    else
      edit_->setFocus(Qt::OtherFocusReason);
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SetSampleNoWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  view_.FormShow();
  // Read after FormShow, so that a number set there is the one shown. A second show leaves the
  // user's text alone.
  edit_->setText(Text(view_.OldSampleNo()));
}

// Unlike the plain dialogs here, this one is a BaseForm, which gets the services and the view's
// form name.
SerialNoOrderWindow::SerialNoOrderWindow(SerialNoOrderView& view, WindowServices& services,
                                         QWidget* parent)
    : BaseForm(services, view.FormName(), parent),
      view_(view),
      edit_(Edit("edtSerialNoOrder", this)) {
  // This window does have a close button and a system menu in its title bar, so kNoTitleButtons
  // does not fit.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(Text(view.Caption()));
  setFixedSize(315, 93);

  // Only digits and Backspace are typed in: no paste, no drop, no input method.
  edit_->installEventFilter(this);
  // The context menu would offer Paste, which does not pass through the key filter.
  edit_->setContextMenuPolicy(Qt::NoContextMenu);
  edit_->setAcceptDrops(false);
  // An input method delivers text without key presses, so the filter would not see it.
  edit_->setAttribute(Qt::WA_InputMethodEnabled, false);
  auto* ok = Button(QStringLiteral("确定"), "btnQueDing", this);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("分发序号:"), this));
  row->addWidget(edit_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttons);

  // Connected before the first show, so the starting text set there reaches the view in the same
  // way as typing.
  connect(edit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { view_.edtSerialNoOrderChange(text.toStdString()); });
  // A refused number keeps the window open for correction, as in SetSampleNoWindow.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (view_.btnQueDingClick(edit_->text().toStdString()))
      accept();
    else
      edit_->setFocus(Qt::OtherFocusReason);
  });
}

// There is no FormShow to call here: the field just starts with the view's present number.
void SerialNoOrderWindow::showEvent(QShowEvent* event) {
  BaseForm::showEvent(event);
  if (shown_) return;
  shown_ = true;
  edit_->setText(Text(view_.SerialNoOrder()));
}

// Returning true drops the key before the line edit gets it; false lets it through.
bool SerialNoOrderWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Comes first because a paste shortcut such as Shift+Insert may carry no text and would pass
    // the next test.
    if (key->matches(QKeySequence::Paste)) return true;
    const QString text = key->text();
    // Keys without text, such as the arrows, Home and End, keep moving the caret.
    if (key->key() == Qt::Key_Backspace || text.isEmpty()) return false;
    // Compared with the ASCII range rather than by Unicode class: '5' passes, while 'a' and the
    // full-width '５' do not.
    const bool digit = text.size() == 1 && text.front() >= u'0' && text.front() <= u'9';
    // Anything else typed is dropped.
    return !digit;
  }
  return BaseForm::eventFilter(watched, event);
}

// Stays above other windows, besides having no title bar buttons.
SetEquipSampleNoWindow::SetEquipSampleNoWindow(SetEquipSampleNoView& view, QWidget* parent)
    : QDialog(parent, kNoTitleButtons | Qt::WindowStaysOnTopHint),
      view_(view),
      grid_(Grid(view.Grid(), "DBGrid1", this)),
      memo_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("frmSetEquipSampleNo"));
  setWindowTitle(Text(view.Caption()));
  setFont(DesignFont(14));
  setFixedSize(612, 212);

  QFont cells = DesignFont(21);
  cells.setBold(true);
  grid_->setFont(cells);
  // The header would otherwise inherit the large bold font meant for the cells.
  grid_->horizontalHeader()->setFont(DesignFont(14));
  grid_->setFixedHeight(120);
  memo_->setObjectName(QStringLiteral("mmItemList"));
  memo_->setToolTip(QStringLiteral("医嘱项目信息列表"));
  memo_->setReadOnly(true);

  auto* ok = Button(QStringLiteral("确定(&O)"), "btnOK", this);
  auto* close = Button(QStringLiteral("取消(&C)"), "btnClose", this);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(close);
  buttons->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(4, 4, 4, 4);
  bottom->addWidget(memo_, 1);
  bottom->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  NoMargins(layout);
  layout->addWidget(grid_);
  // The lower part gets 212 - 120 = 92 of the height, of which the margins of 4 above and below
  // leave 84 for the memo.
  layout->addLayout(bottom, 1);

  // The memo describes the grid's current row, so it is filled again whenever that row changes.
  connect(&grid_->tableModel(), &GridTableModel::currentRowChanged, this,
          &SetEquipSampleNoWindow::ShowItemList);
  connect(ok, &QPushButton::clicked, this, [this] {
    // A value still being typed in a cell has to reach the model before the view acts on it, so
    // this must stay ahead of btnOKClick.
    grid_->commitPendingEdit();
    view_.btnOKClick();
    // No answer of the view is consulted: OK closes this dialog as accepted in every case.
    accept();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void SetEquipSampleNoWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  view_.FormShow();
  // Called directly because loading need not change the current row, and without a change no
  // signal would fill the memo.
  ShowItemList();
}

// Replaces the whole text, so nothing of the previous row remains; a row without lines leaves the
// memo empty.
void SetEquipSampleNoWindow::ShowItemList() {
  QStringList lines;
  for (const std::string& line : view_.ItemListLines()) lines << Text(line);
  memo_->setPlainText(lines.join(QLatin1Char('\n')));
}

}  // namespace lis::ui
