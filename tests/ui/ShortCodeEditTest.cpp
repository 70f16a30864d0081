// The short-code edit driven by keys and clicks as staff use it: what is typed,
// how the list filters and moves, what is chosen and when the edit says so.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <vector>

#include "tests/ui/QtFakes.h"
#include "ui/GridView.h"
#include "ui/ShortCodeEdit.h"

namespace lis {
namespace {

using testing::Col;
using testing::FakeGrid;
using ui::ShortCodeEdit;

// Key, list text, short code. Sorted by short code: NCG, Q'A, X, XCG, XT, XZ.
std::vector<std::vector<std::string>> ItemRows() {
  return {{"1", "血常规", "XCG"}, {"2", "血糖", "XT"},     {"3", "X光", "X"},
          {"4", "尿常规", "NCG"}, {"5", "引号'项", "Q'A"}, {"6", "血脂", "XZ"}};
}

FakeGrid TestItems() {
  return FakeGrid("TestItem",
                  {Col("ItemNo", "编号"), Col("CName", "名称"), Col("ShortCode", "简码")},
                  ItemRows());
}

// The edit in a window with one other control to leave to.
class ShortCodeEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window_);
    layout->addWidget(&edit_);
    layout->addWidget(&other_);
    Listen();
    ASSERT_TRUE(testing::ShowActive(window_));
    edit_.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(edit_.hasFocus());
  }
  void Listen() {
    QObject::connect(&edit_, &ShortCodeEdit::clicked, [this] { ++clicks_; });
    QObject::connect(&edit_, &ShortCodeEdit::keyDown,
                     [this](int key, Qt::KeyboardModifiers) { keys_.push_back(key); });
  }

  // Plays `keys` into whatever has the focus, as a keyboard does. Characters
  // are typed; <Name> is a key: Up, Down, Left, Right, BS, Enter, Space, Esc,
  // F2, Ins; <Leave> moves the focus to the other control, <Back> back into
  // the edit; <Click> clicks the list's current row.
  void Play(const std::string& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != '<') {
        QTest::keyClick(Focus(), keys[i]);
        continue;
      }
      const size_t end = keys.find('>', i);
      ASSERT_NE(end, std::string::npos) << keys;
      const std::string name = keys.substr(i + 1, end - i - 1);
      i = end;
      if (name == "Leave") {
        other_.setFocus(Qt::TabFocusReason);
      } else if (name == "Back") {
        edit_.setFocus(Qt::BacktabFocusReason);
      } else if (name == "Click") {
        ui::GridView* list = edit_.list();
        ASSERT_TRUE(list->isVisible());
        const QRect cell = list->visualRect(list->currentIndex());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
      } else {
        QTest::keyClick(Focus(), Key(name));
      }
    }
  }
  QWidget* Focus() const {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : const_cast<ShortCodeEdit*>(&edit_);
  }
  static Qt::Key Key(const std::string& name) {
    if (name == "Up") return Qt::Key_Up;
    if (name == "Down") return Qt::Key_Down;
    if (name == "Left") return Qt::Key_Left;
    if (name == "Right") return Qt::Key_Right;
    if (name == "BS") return Qt::Key_Backspace;
    if (name == "Enter") return Qt::Key_Return;
    if (name == "Space") return Qt::Key_Space;
    if (name == "Esc") return Qt::Key_Escape;
    if (name == "F2") return Qt::Key_F2;
    if (name == "Ins") return Qt::Key_Insert;
    ADD_FAILURE() << "no key " << name;
    return Qt::Key_unknown;
  }

  FakeGrid items_ = TestItems();
  QWidget window_;
  ShortCodeEdit edit_{items_};
  QLineEdit other_;
  int clicks_ = 0;
  std::vector<int> keys_;
};

// legend: key value before ("-" none), keys played, key value after, overlay
// text, overlay shown, rows the list holds, short code of its current row,
// clicked notifications
struct KeyCase {
  const char* before;
  const char* keys;
  const char* after;
  const char* overlay;
  bool shown;
  int rows;
  const char* current;
  int clicks;
};

const KeyCase kKeyCases[] = {
    // The first character opens the overlay; the list filters on the code
    // and stands on the exact match.
    {"-", "x", "-", "X", true, 4, "X", 0},
    {"-", "xy", "-", "XY", true, 0, "", 0},
    {"-", "xc", "-", "XC", true, 1, "XCG", 0},
    // An arrow hands the focus back to the box; typing there goes on.
    {"-", "x<Down>t", "-", "XT", true, 1, "XT", 0},
    {"-", "xc<Down><BS>", "-", "X", true, 4, "X", 0},
    {"-", "x<Right><Right>", "-", "X", true, 4, "XCG", 0},
    {"-", "xz<Up>", "-", "XZ", true, 1, "XZ", 0},
    {"-", "x<Left><Up>", "-", "X", true, 4, "X", 0},
    // Choosing takes the current row; the list is unfiltered afterwards.
    {"-", "xt<Down><Enter>", "2", "XT", false, 6, "XT", 1},
    {"-", "x<Down><Down><Up><Enter>", "1", "X", false, 6, "XCG", 1},
    {"-", "xc<Click>", "1", "XC", false, 6, "XCG", 1},
    {"1", "xy<Down><Enter>", "-", "XY", false, 6, "NCG", 1},
    // A quote is a character of the code like any other.
    {"-", "q'<Down><Enter>", "5", "Q'", false, 6, "Q'A", 1},
    // The box's own list: dropped down by Down, moved by Down, chosen by Enter.
    {"3", "<Down><Down><Enter>", "2", "", false, 6, "XT", 1},
    {"3", "<Down><Esc>", "3", "", false, 6, "XCG", 0},
    // Space clears the choice, also after typing.
    {"1", "<Space>", "-", "", false, 6, "XCG", 1},
    {"1", "xt<Down><Space>", "-", "XT", false, 6, "XT", 1},
    // Leaving empties and hides the overlay (the list unfiltered, on its last
    // row); the choice stays. Coming back starts afresh.
    {"1", "xc<Leave>", "1", "", false, 6, "XZ", 0},
    {"1", "xc<Down><Leave><Back>n", "1", "N", true, 1, "NCG", 0},
};

TEST_F(ShortCodeEditTest, KeySequences) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(::testing::Message() << "keys " << c.keys << " from " << c.before);
    // Each case starts in a fresh edit state: focus in the edit, nothing typed.
    other_.setFocus(Qt::TabFocusReason);
    items_.ClearFilter();
    items_.SetRows(ItemRows());
    edit_.setKeyValue(c.before == std::string("-") ? std::nullopt
                                                   : std::optional<std::string>(c.before));
    edit_.setFocus(Qt::TabFocusReason);
    clicks_ = 0;
    Play(c.keys);
    EXPECT_EQ(edit_.keyValue().value_or("-"), c.after);
    EXPECT_EQ(edit_.overlay()->text().toStdString(), c.overlay);
    EXPECT_EQ(edit_.overlay()->isVisible(), c.shown);
    EXPECT_EQ(items_.RowCount(), c.rows);
    EXPECT_EQ(items_.CurrentCode(), c.current);
    EXPECT_EQ(clicks_, c.clicks);
  }
}

TEST_F(ShortCodeEditTest, TheBoxShowsTheChosenRowsListText) {
  Play("xt<Down><Enter>");
  EXPECT_EQ(edit_.displayText().toStdString(), "血糖");
  Play("<Space>");
  EXPECT_EQ(edit_.displayText().toStdString(), "");
}

TEST_F(ShortCodeEditTest, FunctionKeysAndInsertInTheOverlayGoToTheWindow) {
  Play("x");
  keys_.clear();
  Play("<F2>");
  EXPECT_EQ(keys_, std::vector<int>{Qt::Key_F2});
  EXPECT_FALSE(edit_.overlay()->isVisible());
  EXPECT_TRUE(edit_.hasFocus());
  Play("x");
  keys_.clear();
  Play("<Ins>");
  EXPECT_EQ(keys_, std::vector<int>{Qt::Key_Insert});
  EXPECT_EQ(clicks_, 0);
  EXPECT_FALSE(edit_.keyValue());
}

TEST_F(ShortCodeEditTest, AReadOnlyEditIgnoresTypingKeysAndClicks) {
  edit_.setKeyValue("3");
  edit_.setReadOnly(true);
  Play("xt<Down><Enter><Space>");
  QTest::mouseClick(&edit_, Qt::LeftButton);
  EXPECT_EQ(edit_.keyValue().value_or("-"), "3");
  EXPECT_FALSE(edit_.overlay()->isVisible());
  EXPECT_FALSE(edit_.isListDropped());
  EXPECT_EQ(items_.RowCount(), 6);
  EXPECT_EQ(clicks_, 0);
}

TEST_F(ShortCodeEditTest, TheLetterCaseFollowsCharCase) {
  edit_.setCharCase(ShortCodeEdit::CharCase::Normal);
  Play("xC");
  EXPECT_EQ(edit_.overlay()->text().toStdString(), "xC");
  edit_.setCharCase(ShortCodeEdit::CharCase::Lower);
  EXPECT_EQ(edit_.overlay()->text().toStdString(), "xc");
  Play("G");
  EXPECT_EQ(edit_.overlay()->text().toStdString(), "xcg");
  EXPECT_EQ(items_.CurrentCode(), "XCG");
}

}  // namespace
}  // namespace lis
