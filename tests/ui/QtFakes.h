#pragma once
// What the widget tests stand the windows on: Qt's offscreen platform, grid
// and lookup models over rows in memory, window services over settings files
// in a temporary folder, and waiting for modal windows.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/WindowViews.h"
#include "tests/support/TempFolder.h"

namespace lis::testing {

// Rows in memory behind a grid; also a lookup model whose short codes are in
// column `shortCodeColumn`, its keys in `keyColumn` and its list text in
// `textColumn`. The short-code filter keeps the rows whose code begins with
// the typed text, whatever the letter case, as the dataset adapters do.
class FakeGrid : public LookupModel {
 public:
  FakeGrid(std::string name, std::vector<GridColumn> columns,
           std::vector<std::vector<std::string>> rows);

  std::string Name() const override { return name_; }
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  GridColumn Column(int column) const override { return columns_.at(column); }
  bool Active() const override { return active; }
  int RowCount() const override { return static_cast<int>(shown_.size()); }
  std::string Cell(int row, int column) const override;
  int CurrentRow() const override { return current_; }
  void SetCurrentRow(int row) override;
  bool SetCell(int row, int column, const std::string& text) override;
  void SetObserver(GridObserver* observer) override { observer_ = observer; }

  void FilterByShortCode(const std::string& typed) override;
  void ClearFilter() override;
  std::string KeyText(int row) const override { return Cell(row, keyColumn); }
  std::string DisplayTextOfKey(const std::string& key) const override;

  // Replaces the rows (all shown, the first current) and tells the grid.
  void SetRows(std::vector<std::vector<std::string>> rows);
  // The short code of the current row; "" without one.
  std::string CurrentCode() const;
  GridObserver* observer() const { return observer_; }

  bool active = true;
  int keyColumn = 0;
  int textColumn = 1;
  int shortCodeColumn = 2;
  // Every SetCell, as "row,column=text".
  std::vector<std::string> edits;

 private:
  void Reset();

  std::string name_;
  std::vector<GridColumn> columns_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<int> order_;  // all rows, sorted by short code once filtered
  std::vector<int> shown_;  // rows the filter lets through, in order
  int current_ = -1;
  GridObserver* observer_ = nullptr;
};

// A column as the tests' designs have them.
GridColumn Col(std::string field, std::string title, int width = 0, bool visible = true,
               bool editable = false);

// Settings and layout files in a folder of their own (the host's folder),
// through the library's settings-file functions; run-log lines kept in
// memory. `refuseWrites` makes every layout-file write fail.
class FakeServices : public WindowServices {
 public:
  FakeServices();
  std::string AppPath() const override { return folder_.Slash(); }
  std::string ReadSetting(const std::string& section, const std::string& key,
                          const std::string& fallback) const override;
  void WriteSetting(const std::string& section, const std::string& key,
                    const std::string& value) override;
  std::optional<std::string> ReadIniFile(const std::string& file, const std::string& section,
                                         const std::string& key) const override;
  bool WriteIniFile(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) override;
  void AppendRunLog(const std::string& line) override { log.push_back(line); }

  std::string SettingsFile() const { return folder_ / "Nurse.ini"; }

  bool refuseWrites = false;
  std::vector<std::string> log;

 private:
  TempFolder folder_{"lisd-ui-widgets"};
};

// Windows of other kinds, as the library's fallback dialogs take them.
class FallbackDialogs : public Dialogs {
 public:
  int ShowMessage(const MessageBoxRequest&) override { return kButtonCancel; }
  int ShowModalWindow(ModalWindowLogic&) override {
    ++windows;
    return kButtonCancel;
  }
  int windows = 0;
};

// Runs `act` once on the first visible modal widget of type T that shows up
// while the event loop runs (a modal dialog's own loop included).
template <typename T>
void WhenModal(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!widget || !widget->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(widget);
  });
  timer->start(5);
}

// Answers the next message box with `press`, noting its text into `*text`.
void AnswerNextBox(QMessageBox::StandardButton press, std::string* text = nullptr);

// Shows `window` and waits until it is the active window; false when it
// never became active.
bool ShowActive(QWidget& window);

}  // namespace lis::testing
