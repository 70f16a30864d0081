/*
 * Draws a closed combo box by hand and lays two helpers over it: a line edit for typing and a grid
 * in its own window for the list. Typed text filters the model through textChanged, and arrow keys
 * move the model's current row. Enter, Space or a click in the list ends in Choose, which settles
 * key_, lifts the filter and reports once. pending_ records that typing or an overlay key came
 * since the last choice, and inside_ tells a move between box and overlay from really leaving the
 * control.
 */
#include "ui/ShortCodeEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QValidator>
#include <algorithm>

#include "ui/GridView.h"

namespace lis::ui {
namespace {

// Puts what is typed into the overlay in the edit's letter case.
class CaseValidator : public QValidator {
 public:
  // The edit is held by reference and asked for its letter case on every call, so a later
  // setCharCase applies without a new validator.
  CaseValidator(const ShortCodeEdit& edit, QObject* parent) : QValidator(parent), edit_(edit) {}
  // Refuses nothing: it rewrites the text in place and reports it as acceptable.
  State validate(QString& input, int& position) const override {
    switch (edit_.charCase()) {
      case ShortCodeEdit::CharCase::Upper:
        input = input.toUpper();
        break;
      case ShortCodeEdit::CharCase::Lower:
        input = input.toLower();
        break;
      case ShortCodeEdit::CharCase::Normal:
        break;
    }
    // Changing the case can change the length of some texts; the caret must not end up behind the
    // end.
    position = std::min(position, static_cast<int>(input.size()));
    return Acceptable;
  }

 private:
  const ShortCodeEdit& edit_;
};

// The most rows the list shows at once; a longer table scrolls.
constexpr int kListRows = 8;

bool IsFunctionKey(int key) { return key >= Qt::Key_F1 && key <= Qt::Key_F12; }

}  // namespace

ShortCodeEdit::ShortCodeEdit(LookupModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      overlay_(new QLineEdit(this)),
      list_(new GridView(model, this)) {
  // Focus comes by Tab as well as by click.
  setFocusPolicy(Qt::StrongFocus);
  // The first key has to arrive in keyPressEvent as a plain key, since that key opens the overlay.
  setAttribute(Qt::WA_InputMethodEnabled, false);

  overlay_->hide();
  overlay_->setValidator(new CaseValidator(*this, overlay_));
  // The line edit's keys and focus changes pass through eventFilter before it sees them itself.
  overlay_->installEventFilter(this);
  // textChanged also fires for setText, so clearing the overlay from code lifts the filter as
  // well.
  connect(overlay_, &QLineEdit::textChanged, this, &ShortCodeEdit::TypedTextChanged);

  // The list is a window of its own that never takes the focus: typing goes
  // on in the overlay or the box while it is down.
  list_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                        Qt::WindowDoesNotAcceptFocus);
  list_->setAttribute(Qt::WA_ShowWithoutActivating);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->horizontalHeader()->hide();
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->hide();
  // The clicked index is not used: ChooseFromList takes the row from the model's current row.
  connect(list_, &QAbstractItemView::clicked, this, [this] { ChooseFromList(); });
}

ShortCodeEdit::~ShortCodeEdit() = default;

// Neither the list's current row nor the overlay is touched, and the key is not checked against
// the table.
void ShortCodeEdit::setKeyValue(std::optional<std::string> key) {
  key_ = std::move(key);
  update();
}

QString ShortCodeEdit::displayText() const {
  return key_ ? QString::fromStdString(model_.DisplayTextOfKey(*key_)) : QString();
}

void ShortCodeEdit::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  overlay_->setReadOnly(readOnly);
}

// Text already typed is converted too: "ab" becomes "AB" on a change to upper case, which filters
// the list again.
void ShortCodeEdit::setCharCase(CharCase charCase) {
  charCase_ = charCase;
  overlay_->setText(Cased(overlay_->text()));
}

QString ShortCodeEdit::Cased(const QString& text) const {
  switch (charCase_) {
    case CharCase::Upper:
      return text.toUpper();
    case CharCase::Lower:
      return text.toLower();
    case CharCase::Normal:
      break;
  }
  return text;
}

bool ShortCodeEdit::isListDropped() const { return list_->isVisible(); }

// Sizes the list when it opens: as wide as its visible columns but no narrower than the box, and 1
// to 8 rows high. An empty table still gets one row's height, and 50 rows get 8. A list already
// down returns at once, so filtering does not resize it.
void ShortCodeEdit::dropDown() {
  if (list_->isVisible()) return;
  int width = 0;
  for (int i = 0; i < list_->tableModel().columnCount(); ++i)
    if (!list_->isColumnHidden(i)) width += list_->columnWidth(i);
  width = std::max(this->width(), width + 2 * list_->frameWidth());
  const int rows = std::clamp(list_->tableModel().rowCount(), 1, kListRows);
  const int height = rows * list_->verticalHeader()->defaultSectionSize() + 2 * list_->frameWidth();
  // The list is a top-level window, so its position is in screen coordinates: the box's lower left
  // corner.
  list_->setGeometry(QRect(mapToGlobal(QPoint(0, this->height())), QSize(width, height)));
  list_->show();
  if (list_->currentIndex().isValid()) list_->scrollTo(list_->currentIndex());
}

void ShortCodeEdit::closeUp() { list_->hide(); }

QSize ShortCodeEdit::sizeHint() const {
  QStyleOptionComboBox option;
  option.initFrom(this);
  const QSize text(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 15, fontMetrics().height());
  return style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this);
}

void ShortCodeEdit::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  option.initFrom(this);
  option.editable = false;
  option.currentText = displayText();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ShortCodeEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A hidden overlay needs no resizing, because OpenOverlay fits it to the box each time.
  if (overlay_->isVisible()) overlay_->setGeometry(rect());
}

// The list is a separate window and would not be hidden along with the box as an ordinary child
// is.
void ShortCodeEdit::hideEvent(QHideEvent* event) {
  closeUp();
  QWidget::hideEvent(event);
}

// The overlay is shown before it gets the focus, since a hidden widget cannot take it. The box's
// FocusOut then finds the focus still inside the control and leaves the typed text alone.
void ShortCodeEdit::OpenOverlay() {
  overlay_->setGeometry(rect());
  overlay_->show();
  overlay_->setFocus(Qt::OtherFocusReason);
  dropDown();
}

void ShortCodeEdit::keyPressEvent(QKeyEvent* event) {
  if (readOnly_) {
    event->ignore();
    return;
  }
  // Listeners hear of the key before it has any effect on the list or the choice.
  emit keyDown(event->key(), event->modifiers());
  const int key = event->key();
  const bool alt = event->modifiers().testFlag(Qt::AltModifier);
  // Accepted unless a branch below ignores it; an ignored key goes on to the parent widget.
  event->accept();
  // Tested before the plain arrows, or Alt+Down with the list down would move a row instead of
  // closing it.
  if (key == Qt::Key_F4 || (alt && (key == Qt::Key_Down || key == Qt::Key_Up))) {
    isListDropped() ? closeUp() : dropDown();
  } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (isListDropped())
      MoveListRow(key == Qt::Key_Up ? -1 : 1);
    else
      dropDown();
  } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
    // Nothing: the box has no caret to move, and the key value changes only
    // on a choice.
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (isListDropped())
      ChooseFromList();
    else
      event->ignore();
  } else if (key == Qt::Key_Escape) {
    if (isListDropped())
      closeUp();
    else
      event->ignore();
  } else if (key == Qt::Key_Space) {
    // Nothing chosen, whatever the list shows.
    key_.reset();
    // Must be cleared before Choose, which would otherwise take the list's current row as the key
    // again.
    pending_ = false;
    Choose();
  } else if (key == Qt::Key_Backspace) {
    // The overlay keeps its text when an arrow key hands the focus to the box, so "ABC" becomes
    // "AB" here and the list is filtered anew.
    OpenOverlay();
    QString text = overlay_->text();
    if (!text.isEmpty()) {
      text.chop(1);
      overlay_->setText(text);
    }
    overlay_->end(false);
  } else if (!event->text().isEmpty() && event->text() != QLatin1String("\r")) {
    OpenOverlay();
    const QString typed = event->text();
    // Only one printable ASCII character other than the space is added: 'a' (97) is, 'é' (233)
    // opens the overlay but leaves its text as it was.
    const char16_t code = typed.size() == 1 ? typed.front().unicode() : u'\0';
    if (code >= 33 && code <= 126) {
      overlay_->setText(Cased(overlay_->text() + typed));
      overlay_->end(false);
    }
  } else {
    event->ignore();
  }
}

void ShortCodeEdit::mousePressEvent(QMouseEvent* event) {
  if (readOnly_ || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  setFocus(Qt::MouseFocusReason);
  isListDropped() ? closeUp() : dropDown();
}

void ShortCodeEdit::TypedTextChanged(const QString& text) {
  if (readOnly_) return;
  pending_ = true;
  // An empty text switches the filter off and goes to the last row.
  model_.FilterByShortCode(text.toStdString());
}

// True swallows the key, false leaves it to the line edit. Enter and Escape are not handled here:
// the line edit ignores them, so they reach the box's keyPressEvent as the parent's.
bool ShortCodeEdit::OverlayKey(QKeyEvent* event) {
  if (readOnly_) return false;
  pending_ = true;
  const int key = event->key();
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      setFocus(Qt::OtherFocusReason);
      MoveListRow(-1);
      return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
      setFocus(Qt::OtherFocusReason);
      MoveListRow(1);
      return true;
    default:
      break;
  }
  // F4 is among these, so in the overlay it is reported through keyDown and does not toggle the
  // list.
  if (key == Qt::Key_Insert || IsFunctionKey(key)) {
    setFocus(Qt::OtherFocusReason);
    overlay_->hide();
    emit keyDown(key, event->modifiers());
    return true;
  }
  return false;
}

// Stops at both ends: with 5 rows, a step down from row 4 stays at 4 and sets nothing. Without a
// current row, either direction goes to row 0.
void ShortCodeEdit::MoveListRow(int delta) {
  const int rows = model_.RowCount();
  if (rows <= 0) return;
  const int current = model_.CurrentRow();
  const int target = current < 0 ? 0 : std::clamp(current + delta, 0, rows - 1);
  if (target != current) model_.SetCurrentRow(target);
}

void ShortCodeEdit::ChooseFromList() {
  if (readOnly_) return;
  // The lookup box's own choice: the row the list is on. Without one the key
  // stays, unless typing has moved the list (below).
  const int row = model_.CurrentRow();
  if (row >= 0 && row < model_.RowCount()) key_ = model_.KeyText(row);
  Choose();
}

void ShortCodeEdit::Choose() {
  if (readOnly_) return;
  // The row must be read before ClearFilter, because its number counts within the filtered list.
  // When typing has left no current row, the old key is dropped too.
  if (pending_) {
    const int row = model_.CurrentRow();
    if (row >= 0 && row < model_.RowCount())
      key_ = model_.KeyText(row);
    else
      key_.reset();
    pending_ = false;
  }
  model_.ClearFilter();
  closeUp();
  // The box takes the focus before the overlay goes, so that hiding the
  // overlay does not pass the focus on to another control.
  setFocus(Qt::OtherFocusReason);
  overlay_->hide();
  update();
  // Emitted last, so a listener finds the new key in place and the list closed.
  emit clicked();
}

bool ShortCodeEdit::Owns(const QWidget* widget) const {
  return widget && (widget == this || widget == overlay_ || widget == list_);
}

void ShortCodeEdit::FocusIn() {
  // Focus passing between box and overlay stops here; otherwise an arrow key in the overlay would
  // wipe the typed text.
  if (inside_) return;
  // Entering from another control: the typed text goes (the list unfiltered)
  // and nothing is pending.
  inside_ = true;
  overlay_->setText(QString());
  // Comes after setText, whose textChanged sets pending_ again.
  pending_ = false;
}

void ShortCodeEdit::FocusOut(QFocusEvent* event) {
  // A window deactivated or a menu opened is not leaving the control.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
    return;
  // Qt has already recorded the new focus widget when this event arrives; none at all counts as
  // leaving.
  if (Owns(QApplication::focusWidget())) return;
  inside_ = false;
  // key_ stays as it was: leaving after typing discards the text and chooses nothing.
  overlay_->setText(QString());
  overlay_->hide();
  closeUp();
}

void ShortCodeEdit::focusInEvent(QFocusEvent* event) {
  FocusIn();
  QWidget::focusInEvent(event);
}

void ShortCodeEdit::focusOutEvent(QFocusEvent* event) {
  FocusOut(event);
  QWidget::focusOutEvent(event);
}

bool ShortCodeEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == overlay_) {
    switch (event->type()) {
      case QEvent::KeyPress:
        // The result decides whether the line edit sees the key; focus events below are passed on
        // in any case.
        return OverlayKey(static_cast<QKeyEvent*>(event));
      case QEvent::FocusIn:
        FocusIn();
        if (!readOnly_) dropDown();
        break;
      case QEvent::FocusOut:
        FocusOut(static_cast<QFocusEvent*>(event));
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace lis::ui
