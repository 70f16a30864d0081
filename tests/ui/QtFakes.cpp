/*
 * Starts one QApplication before the first test and ends it after the last, and backs windows with
 * rows in memory and settings files on disk. The grid leaves its rows where they are and works
 * through two index lists: one holds all rows in sorted order, the other those the filter passes.
 * Row numbers from callers are positions in the second list. Filtering and replacing rows update
 * both lists and the current row first and notify the observer last, so it reads a finished state.
 * The service methods pass settings through the library's INI functions, so tests use the real
 * file format.
 */
#include "tests/ui/QtFakes.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Variant.h"
#include "startup/SettingsFile.h"
#include "tests/support/Environment.h"

namespace lis::testing {
namespace {

// One application object for the whole program, on the offscreen platform:
// the tests run without a display.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // first. The handler also goes in beforehand, to filter messages from construction.
    SetEnvironment("QT_QPA_PLATFORM", "offscreen");
    previous_ = qInstallMessageHandler(&QtEnvironment::Message);
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override {
    // The application goes first, so that messages from its shutdown still pass through the
    // filter.
    application_.reset();
    qInstallMessageHandler(previous_);
  }

  // The offscreen platform says for every window shown that it cannot raise
  // it; the rest of what Qt says goes on to where it went.
  static void Message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support"))) return;
    if (previous_) previous_(type, context, text);
  }
  // Static because Qt takes a plain function pointer as handler, which has no object to read from.
  static inline QtMessageHandler previous_ = nullptr;

 private:
  // QApplication keeps references to argc and argv, so they are members declared before
  // application_ and thus destroyed after it.
  int argc_ = 1;
  char name_[16] = "ui_widgets_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

// Registered during static initialisation, before the tests run; GoogleTest takes ownership and
// deletes it.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Changes ASCII letters only, so the bytes of UTF-8 Chinese text pass through unaltered.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// No value of a settings file holds a line break: it stands for "absent".
constexpr const char* kAbsent = "\n";

}  // namespace

FakeGrid::FakeGrid(std::string name, std::vector<GridColumn> columns,
                   std::vector<std::vector<std::string>> rows)
    : name_(std::move(name)), columns_(std::move(columns)) {
  SetRows(std::move(rows));
}

void FakeGrid::SetRows(std::vector<std::vector<std::string>> rows) {
  rows_ = std::move(rows);
  order_.clear();
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) order_.push_back(i);
  shown_ = order_;
  current_ = shown_.empty() ? -1 : 0;
  Reset();
}

void FakeGrid::Reset() {
  if (observer_) observer_->GridReset();
}

std::string FakeGrid::Cell(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return {};
  return rows_[static_cast<size_t>(shown_[static_cast<size_t>(row)])][static_cast<size_t>(column)];
}

// -1 is accepted and means no current row. Choosing the row that is already current notifies
// nobody, so a grid and its model cannot echo each other endlessly.
void FakeGrid::SetCurrentRow(int row) {
  if (row < -1 || row >= RowCount() || row == current_) return;
  current_ = row;
  if (observer_) observer_->CurrentRowChanged();
}

bool FakeGrid::SetCell(int row, int column, const std::string& text) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount() ||
      !columns_[static_cast<size_t>(column)].editable)
    return false;
  rows_[static_cast<size_t>(shown_[static_cast<size_t>(row)])][static_cast<size_t>(column)] = text;
  // Records the shown position, not the index in rows_; refused edits returned earlier and leave
  // no entry.
  edits.push_back(std::to_string(row) + "," + std::to_string(column) + "=" + text);
  return true;
}

void FakeGrid::FilterByShortCode(const std::string& typed) {
  if (typed.empty()) {
    shown_ = order_;
    // An empty filter makes the last row current, unlike ClearFilter, which keeps the record.
    current_ = static_cast<int>(shown_.size()) - 1;
    Reset();
    return;
  }
  auto code = [this](int row) {
    return Lower(rows_[static_cast<size_t>(row)][static_cast<size_t>(shortCodeColumn)]);
  };
  // Sorts order_ itself, so the code order outlasts the filter; rows with equal codes keep their
  // relative order.
  std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return code(a) < code(b); });
  const std::string prefix = Lower(typed);
  shown_.clear();
  for (int row : order_)
    if (code(row).rfind(prefix, 0) == 0) shown_.push_back(row);
  current_ = shown_.empty() ? -1 : 0;
  for (int i = 0; i < static_cast<int>(shown_.size()); ++i) {
    if (code(shown_[static_cast<size_t>(i)]) == prefix) {
      current_ = i;
      break;
    }
  }
  Reset();
}

void FakeGrid::ClearFilter() {
  // The current record stays current.
  const int record = current_ >= 0 ? shown_[static_cast<size_t>(current_)] : -1;
  // Positions change here, so the record was noted by its index in rows_. With order_ {2,0,1},
  // shown_ {0} and current_ 0, record 0 ends up at position 1.
  shown_ = order_;
  current_ = shown_.empty() ? -1 : 0;
  for (int i = 0; i < static_cast<int>(shown_.size()); ++i)
    if (shown_[static_cast<size_t>(i)] == record) current_ = i;
  Reset();
}

std::string FakeGrid::DisplayTextOfKey(const std::string& key) const {
  // Searches all rows, so a key the filter hides still has its text; the first match wins.
  for (const auto& row : rows_)
    if (row[static_cast<size_t>(keyColumn)] == key) return row[static_cast<size_t>(textColumn)];
  return {};
}

std::string FakeGrid::CurrentCode() const {
  return current_ < 0 ? std::string() : Cell(current_, shortCodeColumn);
}

GridColumn Col(std::string field, std::string title, int width, bool visible, bool editable) {
  GridColumn column;
  column.field = std::move(field);
  column.title = std::move(title);
  column.width = width;
  column.visible = visible;
  column.editable = editable;
  return column;
}

FakeServices::FakeServices() = default;

std::string FakeServices::ReadSetting(const std::string& section, const std::string& key,
                                      const std::string& fallback) const {
  return ReadIniValue(SettingsFile(), section, key, fallback);
}

void FakeServices::WriteSetting(const std::string& section, const std::string& key,
                                const std::string& value) {
  WriteIniValue(SettingsFile(), section, key, kIniKindText, Variant(value));
}

std::optional<std::string> FakeServices::ReadIniFile(const std::string& file,
                                                     const std::string& section,
                                                     const std::string& key) const {
  // The fallback tells a missing key from one present with an empty value, which is returned as
  // "".
  std::string value = ReadIniValue(file, section, key, kAbsent);
  if (value == kAbsent) return std::nullopt;
  return value;
}

bool FakeServices::WriteIniFile(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& value) {
  if (refuseWrites) return false;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
  try {
    WriteIniValue(file, section, key, kIniKindText, Variant(value));
    return true;
  } catch (const std::exception& error) {
    log.push_back(error.what());
    return false;
  }
}

void AnswerNextBox(QMessageBox::StandardButton press, std::string* text) {
  // Call this before the box opens, because a modal box blocks its caller. `text` is written later
  // and must still exist then.
  WhenModal<QMessageBox>([press, text](QMessageBox* box) {
    if (text) *text = box->text().toStdString();
    box->button(press)->click();
  });
}

bool ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

}  // namespace lis::testing
