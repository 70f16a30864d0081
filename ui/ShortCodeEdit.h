#pragma once
// The short-code edit: a lookup box over a code table whose rows staff choose
// by typing their short code.
//
// Closed, the box shows the list text of the chosen row (its key value); its
// drop-down list shows the code table's rows. The first character typed opens
// a typing overlay (a line edit over the box) and drops the list down; every
// change of the typed text filters the list to the rows whose short code
// begins with it (LookupModel::FilterByShortCode). Arrow keys in the overlay
// hand the focus back to the box and move through the list; choosing a row
// (Enter, or a click in the list) takes the current row's key.
//
// Keys of the box itself, as a lookup box has them: F4 and Alt+Up/Down drop
// the list down or close it; Up and Down drop it down, or with the list down
// move to the previous or next row; Enter with the list down chooses; Escape
// with the list down closes it; Left and Right do nothing (so the Right arrow
// that follows a Right or Down in the overlay changes nothing here); Space
// clears the choice. Enter and Escape with the list closed are the window's.

#include <QWidget>
#include <optional>
#include <string>

#include "platform/WindowViews.h"

class QLineEdit;

namespace lis::ui {

class GridView;

class ShortCodeEdit : public QWidget {
  Q_OBJECT

 public:
  enum class CharCase { Upper, Lower, Normal };

  // `model` is the code table; it stays the caller's and outlives the edit.
  explicit ShortCodeEdit(LookupModel& model, QWidget* parent = nullptr);
  ~ShortCodeEdit() override;

  LookupModel& model() const { return model_; }

  // The chosen row's key; nullopt when nothing is chosen.
  const std::optional<std::string>& keyValue() const { return key_; }
  // Chooses `key` without a clicked notification.
  void setKeyValue(std::optional<std::string> key);
  // What the closed box shows: the list text of the chosen row.
  QString displayText() const;

  // A read-only edit ignores typing, its keys and clicks.
  bool isReadOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly);
  // The letter case of the typed text; upper case unless set.
  CharCase charCase() const { return charCase_; }
  void setCharCase(CharCase charCase);

  // The typing overlay and the drop-down list (for the window's tab order
  // and for tests).
  QLineEdit* overlay() const { return overlay_; }
  GridView* list() const { return list_; }
  bool isListDropped() const;
  void dropDown();
  void closeUp();

  QSize sizeHint() const override;

 signals:
  // A row was chosen or the choice cleared; once per choice.
  void clicked();
  // A key pressed in the box, and Insert and F1 to F12 in the overlay.
  void keyDown(int key, Qt::KeyboardModifiers modifiers);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenOverlay();
  void TypedTextChanged(const QString& text);
  bool OverlayKey(QKeyEvent* event);
  void MoveListRow(int delta);
  void ChooseFromList();
  void Choose();
  void FocusIn();
  void FocusOut(QFocusEvent* event);
  bool Owns(const QWidget* widget) const;
  QString Cased(const QString& text) const;

  LookupModel& model_;
  QLineEdit* overlay_;
  GridView* list_;
  std::optional<std::string> key_;
  bool readOnly_ = false;
  CharCase charCase_ = CharCase::Upper;
  // The list may have moved by typing or by the overlay's arrows since the
  // last choice: a choice then takes the list's current row.
  bool pending_ = false;
  // The focus is in the box or its overlay (and has not left for another
  // control since).
  bool inside_ = false;
};

}  // namespace lis::ui
