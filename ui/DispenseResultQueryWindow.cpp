/*
 * Builds a dialog of a query panel, two grids and a card, and passes what the user does on to the
 * view object, which holds the filter, the lookup keys and the grid models. The constructor builds
 * the panels first and connects their buttons afterwards. The first showEvent lets the view
 * prepare itself and copies its filter and keys into the controls; from then on values flow the
 * other way, through ReadFilter and the lookups' click handlers. Toolbar and sample buttons go
 * through Run, or through Refresh which uses it, so that the enabled states are read again once
 * the view has acted.
 */
#include "ui/DispenseResultQueryWindow.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "ui/CardView.h"
#include "ui/GridView.h"
#include "ui/ReportPrinting.h"
#include "ui/ShortCodeEdit.h"
#include "ui/WindowStyle.h"

namespace lis::ui {
namespace {

// Shared by the date edits' display, ReadFilter and ShowFilter: the text written to the filter
// must parse again when it is shown.
constexpr const char* kDateFormat = "yyyy-MM-dd";

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The lookups in the order of ResultQueryLookup: component name and label.
constexpr const char* kLookupNames[kResultQueryLookupCount][2] = {
    {"dbCuvete", "采 样 管"},   {"dbSamplingGroup", "采样分组"},  {"dbcsampletype", "样本类型"},
    {"dbTestItem", "检验项目"}, {"dbscDispenseUser", "分 发 人"}, {"dbscDispenseEquip", "分发仪器"},
};

// The mask takes digits only and keeps the colon in place. With a mask, text() leaves out the
// blanks, so an emptied edit reads as ":" and not as an empty string.
QLineEdit* TimeEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setInputMask(QStringLiteral("99:99;_"));
  edit->setMaxLength(5);
  return edit;
}

QDateEdit* DateEdit(const char* name, QWidget* parent) {
  auto* edit = new QDateEdit(QDate::currentDate(), parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setDisplayFormat(QString::fromLatin1(kDateFormat));
  edit->setCalendarPopup(true);
  return edit;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
  QPushButton* button = PlainButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// A radio group: its box with the caption, the choices in one row, the
// choice `checked` made; ids are the choices' indexes.
QButtonGroup* RadioGroup(const QString& caption, const char* name, const QStringList& choices,
                         int checked, QBoxLayout* into, QWidget* parent) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(6, 2, 6, 2);
  // The box owns the button group, and the group makes the choices exclusive.
  auto* group = new QButtonGroup(box);
  for (int i = 0; i < choices.size(); ++i) {
    auto* radio = new QRadioButton(choices[i], box);
    group->addButton(radio, i);
    row->addWidget(radio, 1);
  }
  // An index without a button gives null, and then no choice is made.
  if (QAbstractButton* button = group->button(checked)) button->setChecked(true);
  // The number of choices is the stretch factor, so boxes in one row share the width by their
  // choices: four against three gives four sevenths and three sevenths.
  into->addWidget(box, choices.size());
  return group;
}

}  // namespace

DispenseResultQueryWindow::DispenseResultQueryWindow(DispenseResultQueryView& view,
                                                     WindowServices& services, QWidget* parent)
    : BaseForm(services, "frmDispenseResultQuery", parent), view_(view) {
  // CustomizeWindowHint drops the default title bar controls, so only the ones named here appear;
  // there is no minimise button among them.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(Text(view.Caption()));
  resize(965, 608);

  auto* toolBar = new QToolBar(this);
  toolBar->setObjectName(QStringLiteral("ToolBar1"));
  toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolBar->setMovable(false);
  // The tool bar creates the button for an action itself; widgetForAction fetches it so that it
  // can carry an object name.
  auto tool = [&](QStyle::StandardPixmap icon, const QString& text, const char* name) {
    QAction* action = toolBar->addAction(style()->standardIcon(icon), text);
    auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action));
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    return action;
  };
  QAction* refresh = tool(QStyle::SP_BrowserReload, QStringLiteral("刷新"), "btnRefresh");
  toolBar->addSeparator();
  QAction* clear = tool(QStyle::SP_DialogResetButton, QStringLiteral("清空"), "btnClear");
  toolBar->addSeparator();
  QAction* print = tool(QStyle::SP_FileDialogDetailedView, QStringLiteral("打印"), "btnPrint");
  // Kept because UpdateButtons switches it together with the four buttons under the sample grid.
  btnPrint_ = qobject_cast<QToolButton*>(toolBar->widgetForAction(print));
  toolBar->addSeparator();
  QAction* close = tool(QStyle::SP_DialogCloseButton, QStringLiteral("关闭"), "btnClose");

  // The query panel above the samples, which a drag of the splitter between
  // them can fold away; the request card right of both.
  auto* left = new QSplitter(Qt::Vertical, this);
  left->setChildrenCollapsible(false);
  left->addWidget(BuildQueryPanel());
  left->addWidget(BuildSamplePanel());
  // The exception for the query panel is by index, so it can only be set once the panel has been
  // added.
  left->setCollapsible(0, true);
  left->setStretchFactor(1, 1);
  left->setSizes({184, 380});
  auto* all = new QSplitter(Qt::Horizontal, this);
  all->setChildrenCollapsible(false);
  all->addWidget(left);
  all->addWidget(BuildCardPanel());
  // Only the left side has a stretch factor, so a wider window gives its extra width to the query
  // and sample panels and not to the card.
  all->setStretchFactor(0, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolBar);
  layout->addWidget(all, 1);

  connect(refresh, &QAction::triggered, this, &DispenseResultQueryWindow::Refresh);
  connect(clear, &QAction::triggered, this, [this] { Run([this] { view_.btnClearClick(); }); });
  // The view's handler runs before its template file and sample grid are read for the preview. The
  // preview is modal and lives on the stack: exec returns when it is closed, and only then is it
  // destroyed.
  connect(print, &QAction::triggered, this, [this] {
    Run([this] { view_.btnPrintClick(); });
    ReportPreview preview(this->services(), view_.ReportTemplateFile(), view_.SampleGrid(), this);
    preview.exec();
  });
  connect(close, &QAction::triggered, this, &QDialog::reject);
  connect(btnDispenseAdjust_, &QPushButton::clicked, this,
          [this] { Run([this] { view_.btnDispenseAdjustClick(); }); });
  connect(btnDispenseCancel_, &QPushButton::clicked, this,
          [this] { Run([this] { view_.btnDispenseCancelClick(); }); });
  connect(btnModify_, &QPushButton::clicked, this,
          [this] { Run([this] { view_.btnModifyClick(); }); });
  connect(btnGroup_, &QPushButton::clicked, this,
          [this] { Run([this] { view_.btnGroupClick(); }); });
  // A reset of the sample list tells its current row as well.
  connect(&sampleGrid_->tableModel(), &GridTableModel::currentRowChanged, this,
          &DispenseResultQueryWindow::UpdateButtons);
  // Needs all five buttons, so it comes after the tool bar and the sample panel are built.
  UpdateButtons();
}

// Creates the filter controls and the lookups, sorts them into three columns of four and adds the
// radio groups below. The widths set here are provisional; LayOutQueryPanel replaces them on the
// first show and after each resize of the panel.
QWidget* DispenseResultQueryWindow::BuildQueryPanel() {
  pnlQuery_ = new QWidget(this);
  pnlQuery_->setObjectName(QStringLiteral("pnlQuery"));
  // The panel is a plain widget, so its resizes are caught by the window's eventFilter.
  pnlQuery_->installEventFilter(this);
  queryBox_ = new QGroupBox(QStringLiteral("查询条件"), pnlQuery_);
  auto* panelLayout = new QVBoxLayout(pnlQuery_);
  panelLayout->setContentsMargins(2, 2, 2, 2);
  panelLayout->addWidget(queryBox_);

  dtpbegin_ = DateEdit("dtpbegin", queryBox_);
  dtpend_ = DateEdit("dtpend", queryBox_);
  mebegintime_ = TimeEdit("mebegintime", queryBox_);
  mebegintime_->setText(QStringLiteral("00:00"));
  meendtime_ = TimeEdit("meendtime", queryBox_);
  meendtime_->setText(QStringLiteral("23:59"));
  edtserialno_ = new QLineEdit(queryBox_);
  edtserialno_->setObjectName(QStringLiteral("edtserialno"));
  edtpatno_ = new QLineEdit(queryBox_);
  edtpatno_->setObjectName(QStringLiteral("edtpatno"));
  // The loop index serves as the enum value, the row in kLookupNames and the slot in lookups_, so
  // these three must keep the same order.
  for (int i = 0; i < kResultQueryLookupCount; ++i) {
    const auto which = static_cast<ResultQueryLookup>(i);
    auto* edit = new ShortCodeEdit(view_.Lookup(which), queryBox_);
    edit->setObjectName(QString::fromLatin1(kLookupNames[i][0]));
    // No choice is passed on as an empty key; showEvent does the reverse and turns an empty key
    // into no value. The sampling group has a handler of its own in the view, the others just
    // store their key. This path does not use Run, so it updates the buttons itself.
    connect(edit, &ShortCodeEdit::clicked, this, [this, edit, which] {
      const std::string key = edit->keyValue().value_or(std::string());
      if (which == ResultQueryLookup::SamplingGroup)
        view_.dbSamplingGroupClick(key);
      else
        view_.SetLookupKey(which, key);
      UpdateButtons();
    });
    lookups_[static_cast<size_t>(i)] = edit;
  }
  auto lookup = [this](ResultQueryLookup which) {
    return std::pair<const char*, QWidget*>{kLookupNames[static_cast<int>(which)][1],
                                            lookups_[static_cast<size_t>(which)]};
  };
  using Row = std::pair<const char*, QWidget*>;
  // The first index is the column on screen, the second the line within it. The time edits have an
  // empty label, which places each of them right under its date.
  const Row rows[3][4] = {
      {{"开始时间", dtpbegin_},
       {"", mebegintime_},
       {"条 码 号", edtserialno_},
       {"病 历 号", edtpatno_}},
      {{"结束时间", dtpend_},
       {"", meendtime_},
       lookup(ResultQueryLookup::Cuvete),
       lookup(ResultQueryLookup::SamplingGroup)},
      {lookup(ResultQueryLookup::SampleType), lookup(ResultQueryLookup::TestItem),
       lookup(ResultQueryLookup::DispenseUser), lookup(ResultQueryLookup::DispenseEquip)},
  };
  auto* columnsLayout = new QHBoxLayout;
  columnsLayout->setSpacing(0);
  for (int c = 0; c < 3; ++c) {
    // Adding the controls to this widget's grid makes them its direct children, although they were
    // created under queryBox_. LayOutQueryPanel relies on that to find them.
    auto* column = new QWidget(queryBox_);
    auto* grid = new QGridLayout(column);
    grid->setContentsMargins(2, 0, 2, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    // The layout rule sizes the columns and their controls; the labels'
    // widths never widen the window.
    column->setMinimumWidth(1);
    for (int r = 0; r < 4; ++r) {
      grid->addWidget(new QLabel(QString::fromUtf8(rows[c][r].first), column), r, 0);
      // Until the panel is laid out (LayOutQueryPanel) a narrow width that
      // leaves the window its design size.
      rows[c][r].second->setFixedWidth(120);
      grid->addWidget(rows[c][r].second, r, 1, Qt::AlignLeft);
    }
    // The third grid column is empty and takes the spare width, so labels and controls stay
    // together at the left.
    grid->setColumnStretch(2, 1);
    columns_[c] = column;
    // Only the middle column stretches; the outer two get fixed widths from LayOutQueryPanel.
    columnsLayout->addWidget(column, c == 1 ? 1 : 0);
  }

  auto* radios = new QHBoxLayout;
  rgSickType_ = RadioGroup(QStringLiteral("就诊类型"), "rgSickType",
                           {QStringLiteral("住院"), QStringLiteral("门诊"), QStringLiteral("体检"),
                            QStringLiteral("所有")},
                           3, radios, queryBox_);
  rgDisposeState_ =
      RadioGroup(QStringLiteral("分发状态"), "rgDisposeState",
                 {QStringLiteral("完全分发"), QStringLiteral("部分分发"), QStringLiteral("所有")},
                 2, radios, queryBox_);
  // The filter goes to the view first, so the view already holds the new choice when its click
  // handler runs. The signal idClicked comes from a user's click and not from setChecked, so
  // ShowFilter can set the radios without calling the view back.
  connect(rgSickType_, &QButtonGroup::idClicked, this, [this](int index) {
    view_.SetFilter(ReadFilter());
    view_.rgSickTypeClick(index);
  });
  connect(rgDisposeState_, &QButtonGroup::idClicked, this,
          [this] { view_.SetFilter(ReadFilter()); });

  auto* boxLayout = new QVBoxLayout(queryBox_);
  boxLayout->setContentsMargins(2, 4, 2, 2);
  boxLayout->setSpacing(2);
  boxLayout->addLayout(columnsLayout);
  boxLayout->addLayout(radios);
  boxLayout->addStretch(1);
  return pnlQuery_;
}

// Sets sampleGrid_, itemGrid_ and the four button members, which the constructor connects once
// this has returned.
QWidget* DispenseResultQueryWindow::BuildSamplePanel() {
  auto* box = new QGroupBox(QStringLiteral("样本分发信息"), this);
  sampleGrid_ = new GridView(view_.SampleGrid(), box);
  sampleGrid_->setObjectName(QStringLiteral("dbgSample"));
  sampleGrid_->setStyleSheet(QStringLiteral("QTableView { gridline-color: #87ceeb; }"));
  itemGrid_ = new GridView(view_.SampleItemGrid(), box);
  itemGrid_->setObjectName(QStringLiteral("dbgSampleItem"));
  // The item columns share the grid's width.
  itemGrid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  auto* grids = new QSplitter(Qt::Horizontal, box);
  grids->setChildrenCollapsible(false);
  grids->addWidget(sampleGrid_);
  grids->addWidget(itemGrid_);
  // The sample grid takes the extra width when the window grows; the item grid keeps its own.
  grids->setStretchFactor(0, 1);
  grids->setSizes({480, 270});

  btnDispenseAdjust_ = Button(QStringLiteral("分发调整"), "btnDispenseAdjust", box);
  btnDispenseCancel_ = Button(QStringLiteral("分发取消"), "btnDispenseCancel", box);
  btnModify_ = Button(QStringLiteral("样本号修改"), "btnModify", box);
  btnGroup_ = Button(QStringLiteral("写入小组"), "btnGroup", box);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {btnDispenseAdjust_, btnDispenseCancel_, btnModify_, btnGroup_})
    buttons->addWidget(button);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(2, 4, 2, 2);
  layout->addWidget(grids, 1);
  layout->addLayout(buttons);
  return box;
}

QWidget* DispenseResultQueryWindow::BuildCardPanel() {
  auto* box = new QGroupBox(QStringLiteral("医嘱信息"), this);
  // Built without a parent, because setWidget below hands the card to the scroll area, which owns
  // it from then on. Given a grid model, the card makes its own table model, which becomes that
  // grid model's observer.
  card_ = new CardView(view_.DoctorAdviceGrid(), view_.DoctorAdviceGrid().Name());
  for (const CardRowDef& row : view_.DoctorAdviceRows())
    card_->addRow(row.name, row.field, row.caption);
  card_->setFixedWidth(164);
  // The card has all the rows of the view's definition by now, so the persisting code receives it
  // complete.
  persistCardView(card_);
  auto* scroll = new QScrollArea(box);
  scroll->setObjectName(QStringLiteral("ScrollBox1"));
  // The bar is always shown, so the width reserved for it below is always in use.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(card_);
  scroll->setWidgetResizable(true);
  // Room for the card, the scroll bar and the frame on both sides: with a bar of 17 pixels and a
  // frame of 1 this is 164 + 17 + 2 = 183. Without a horizontal scroll bar, anything narrower
  // would cut the card off.
  scroll->setFixedWidth(164 + scroll->verticalScrollBar()->sizeHint().width() +
                        2 * scroll->frameWidth());
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(2, 4, 2, 2);
  layout->addWidget(new QLabel(QStringLiteral("病人信息列表"), box));
  layout->addWidget(scroll, 1);
  return box;
}

// Fills the window from the view on the first show only. Show events come again when the window is
// hidden and reshown, and a second pass would overwrite what the user has entered since.
void DispenseResultQueryWindow::showEvent(QShowEvent* event) {
  BaseForm::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // Has to come before the filter and the lookup keys are read, so that the controls show what the
  // view has set up in it.
  view_.FormShow();
  ShowFilter(view_.Filter());
  for (int i = 0; i < kResultQueryLookupCount; ++i) {
    const std::string key = view_.LookupKey(static_cast<ResultQueryLookup>(i));
    lookups_[static_cast<size_t>(i)]->setKeyValue(key.empty() ? std::nullopt
                                                              : std::optional<std::string>(key));
  }
  UpdateButtons();
  // The window has its real size now, which the widths are derived from.
  LayOutQueryPanel();
  edtserialno_->setFocus(Qt::OtherFocusReason);
}

// Watches the query panel only, and hands the event on to the base form in every case, so the
// panel still handles its own resize.
bool DispenseResultQueryWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnlQuery_ && event->type() == QEvent::Resize) LayOutQueryPanel();
  return BaseForm::eventFilter(watched, event);
}

void DispenseResultQueryWindow::LayOutQueryPanel() {
  // The left column a third of the box less 4 pixels, the right one a third
  // and 3 more, the middle one the rest; every control a third of the panel
  // less the labels' 76 pixels.
  const int third = queryBox_->width() / 3;
  columns_[0]->setFixedWidth(std::max(third - 4, 0));
  columns_[2]->setFixedWidth(third + 3);
  const int controlWidth = std::max(pnlQuery_->width() / 3 - 76, 40);
  // Only direct children are resized, which leaves the inner editors of date edits and other
  // compound controls alone.
  for (QWidget* column : columns_)
    for (QWidget* control : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!qobject_cast<QLabel*>(control)) control->setFixedWidth(controlWidth);
}

// Starts from the view's own filter, so a field without a control on the panel keeps its value.
// The lookup keys are not read here; they reach the view when they are clicked. The radio ids are
// positions: the second sick type choice gives 1, the last gives 3.
DispenseResultFilter DispenseResultQueryWindow::ReadFilter() const {
  DispenseResultFilter filter = view_.Filter();
  filter.beginDate = dtpbegin_->date().toString(QString::fromLatin1(kDateFormat)).toStdString();
  filter.beginTime = mebegintime_->text().toStdString();
  filter.endDate = dtpend_->date().toString(QString::fromLatin1(kDateFormat)).toStdString();
  filter.endTime = meendtime_->text().toStdString();
  filter.serialNo = edtserialno_->text().toStdString();
  filter.patNo = edtpatno_->text().toStdString();
  filter.sickType = rgSickType_->checkedId();
  filter.disposeState = rgDisposeState_->checkedId();
  return filter;
}

void DispenseResultQueryWindow::ShowFilter(const DispenseResultFilter& filter) {
  // A date the view could not give keeps the design's (today).
  for (auto [edit, text] :
       {std::pair{dtpbegin_, &filter.beginDate}, std::pair{dtpend_, &filter.endDate}}) {
    const QDate date = QDate::fromString(Text(*text), QString::fromLatin1(kDateFormat));
    if (date.isValid()) edit->setDate(date);
  }
  mebegintime_->setText(Text(filter.beginTime));
  meendtime_->setText(Text(filter.endTime));
  edtserialno_->setText(Text(filter.serialNo));
  edtpatno_->setText(Text(filter.patNo));
  // An id without a button leaves the current choice as it is.
  if (QAbstractButton* b = rgSickType_->button(filter.sickType)) b->setChecked(true);
  if (QAbstractButton* b = rgDisposeState_->button(filter.disposeState)) b->setChecked(true);
}

void DispenseResultQueryWindow::Refresh() {
  // The focus moves before the filter is read, so a date edit that had it can finish its typed
  // text first. It also leaves the cursor in the serial number field for the next entry.
  edtserialno_->setFocus(Qt::OtherFocusReason);
  view_.SetFilter(ReadFilter());
  Run([this] { view_.btnRefreshClick(); });
}

// Handlers run to their end before the states are read. The template is defined in this source
// file, so it can only be used here.
template <typename Handler>
void DispenseResultQueryWindow::Run(Handler handler) {
  handler();
  UpdateButtons();
}

void DispenseResultQueryWindow::UpdateButtons() {
  const bool enabled = view_.SampleButtonsEnabled();
  // The list's type is spelled out because the buttons are of two classes, QPushButton and
  // QToolButton, and no common type could be deduced.
  for (QWidget* button : std::initializer_list<QWidget*>{btnDispenseAdjust_, btnDispenseCancel_,
                                                         btnModify_, btnGroup_, btnPrint_})
    button->setEnabled(enabled);
}

}  // namespace lis::ui
