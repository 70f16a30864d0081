// The card view: the current record as a card, and its layout file kept by
// the base form from one opening of a window to the next.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/TempFolder.h"
#include "tests/ui/QtFakes.h"
#include "ui/BaseForm.h"
#include "ui/CardView.h"
#include "ui/GridView.h"

namespace lis {
namespace {

using testing::Col;
using testing::FakeGrid;
using testing::FakeServices;
using ui::BaseForm;
using ui::CardView;
using ui::GridView;

// Exercises the card view at two levels over a grid held in memory. First it stands alone or
// shares a table's adapter, and has to follow the current row, resets and edits. Then it is opened
// through a form: the layout file is applied by the time Open returns and written back when the
// form is destroyed, so a test changes files between those two moments. Shown flattens the card to
// one string, which checks row order, captions and values together.
FakeGrid Advice() {
  return FakeGrid(
      "dbgDoctorAdvice",
      {Col("SerialNo", "条码号"), Col("CName", "姓名"), Col("Advice", "医嘱", 0, true, true)},
      {{"0001", "张三", "多喝水"}, {"0002", "李四", "卧床"}});
}

// The design rows; "Age" is no field of the dataset.
void AddDesignRows(CardView& view) {
  view.addRow("dbrcname", "CName", "姓名");
  view.addRow("dbrcadvice", "Advice", "医嘱");
  view.addRow("dbrcage", "Age", "年龄");
}

// The card top to bottom: "row caption=value".
std::string Shown(const CardView& view) {
  std::string text;
  for (int row = 0; row < view.rowCount(); ++row) {
    if (!text.empty()) text += ", ";
    // A row whose field is unknown, or a dataset without a current record, leaves nothing after
    // "=", while name and caption still appear.
    text += view.rowName(row) + " " + view.rowCaption(row) + "=" + view.rowValue(row).toStdString();
  }
  return text;
}

TEST(CardView, ShowsTheCurrentRecordAndFollowsTheDataset) {
  FakeGrid grid = Advice();
  CardView view(grid, "dbgDoctorAdviceView");
  AddDesignRows(view);
  EXPECT_EQ(view.objectName(), "dbgDoctorAdviceView");
  EXPECT_EQ(Shown(view), "dbrcname 姓名=张三, dbrcadvice 医嘱=多喝水, dbrcage 年龄=");
  // No refresh is called on the view here or below; the next read alone has to give the new
  // record.
  grid.SetCurrentRow(1);
  EXPECT_EQ(Shown(view), "dbrcname 姓名=李四, dbrcadvice 医嘱=卧床, dbrcage 年龄=");
  grid.SetRows({{"0003", "王五", "禁食"}});
  EXPECT_EQ(Shown(view), "dbrcname 姓名=王五, dbrcadvice 医嘱=禁食, dbrcage 年龄=");
  grid.SetRows({});
  EXPECT_EQ(Shown(view), "dbrcname 姓名=, dbrcadvice 医嘱=, dbrcage 年龄=");
  // Row 2 is the "dbrcage" row, so its empty value turns into the barcode once it points at the
  // SerialNo column.
  view.setRowField(2, "serialno");  // field names whatever their case
  grid.SetRows({{"0004", "赵六", ""}});
  EXPECT_EQ(view.rowValue(2), "0004");
}

TEST(CardView, SharesTheDatasetWithAGridOfTheWindow) {
  FakeGrid grid = Advice();
  // Declared before the card view, so the card view on the stack is destroyed first and leaves its
  // parent; in the other order the window would delete an object it did not allocate.
  QWidget window;
  auto* table = new GridView(grid, &window);
  // The card reads through the table's own adapter, not the grid, so both hang on the one observer
  // the grid is given.
  CardView view(table->tableModel(), "dbgDoctorAdviceView", &window);
  AddDesignRows(view);
  // Moving in the grid moves the card; an edit in the grid shows in the card.
  table->selectionModel()->setCurrentIndex(table->tableModel().index(1, 2),
                                           QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(view.rowValue(0), "李四");
  EXPECT_TRUE(table->tableModel().setData(table->tableModel().index(1, 2), "少食"));
  EXPECT_EQ(view.rowValue(1), "少食");
  // The adapter goes with the table. The card outlives it and must fall back to empty values,
  // although the grid still holds its rows.
  delete table;
  EXPECT_EQ(Shown(view), "dbrcname 姓名=, dbrcadvice 医嘱=, dbrcage 年龄=");
  grid.SetCurrentRow(0);  // the grid model has no observer left
  EXPECT_EQ(grid.observer(), nullptr);
}

// Opens and closes a form over one layout file. The services and the grid are members, so they
// outlive a form held in a test body and are still there when its closing saves.
class CardLayoutTest : public ::testing::Test {
 protected:
  // The window as opened from the files there are, the card view persisted.
  std::unique_ptr<BaseForm> Open() {
    auto form = std::make_unique<BaseForm>(services_, "frmQuery");
    // The form is the parent and deletes the view, so view_ may be used only while the form
    // returned by the latest Open is alive.
    view_ = new CardView(grid_, "dbgDoctorAdviceView", form.get());
    // The design rows go in before the view is handed over, because the file's order, captions and
    // fields are laid on top of them.
    AddDesignRows(*view_);
    form->persistCardView(view_);
    return form;
  }
  std::string Folder() const { return services_.AppPath() + "Info"; }
  // Form and view name are joined without a separator here, but with underscores in the section
  // names.
  std::string File() const { return Folder() + "/frmQuerydbgDoctorAdviceView"; }
  static std::string Section(const std::string& row) {
    return "frmQuery_dbgDoctorAdviceView_" + row + ": TcxGridDBCardViewRow";
  }
  std::optional<std::string> Value(const std::string& section, const std::string& key) const {
    return services_.ReadIniFile(File(), section, key);
  }
  void Edit(const std::string& section, const std::string& key, const std::string& value) {
    // A failed ASSERT returns from this helper only; the calling test runs on and is merely marked
    // as failed.
    ASSERT_TRUE(services_.WriteIniFile(File(), section, key, value));
  }
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(Folder());
    testing::WriteBytes(File(), text);
  }

  FakeServices services_;
  FakeGrid grid_ = Advice();
  CardView* view_ = nullptr;
};

// What Shown gives for the first record when no layout has changed anything; the expected text
// wherever a file must have no effect.
const char* const kDesign = "dbrcname 姓名=张三, dbrcadvice 医嘱=多喝水, dbrcage 年龄=";

TEST_F(CardLayoutTest, TheFileHoldsTheViewAndASectionPerRow) {
  // RowCount=0 is a valid layout that lists no rows, so loading it logs nothing and the three
  // design rows stay to be saved.
  WriteFile("[frmQuery_dbgDoctorAdviceView]\nRowCount=0\n[Stale]\nKey=1\n");
  {
    auto form = Open();
    grid_.active = false;  // a card view is saved whatever its dataset's state
  }
  const std::string text = testing::ReadBytes(File());
  EXPECT_EQ(text.find("[Stale]"), std::string::npos) << "written afresh";
  for (const char* section : {"[frmQuery_dbgDoctorAdviceView]",
                              "[frmQuery_dbgDoctorAdviceView_dbrcname: TcxGridDBCardViewRow]",
                              "[frmQuery_dbgDoctorAdviceView_dbrcadvice: TcxGridDBCardViewRow]",
                              "[frmQuery_dbgDoctorAdviceView_dbrcage: TcxGridDBCardViewRow]"})
    EXPECT_NE(text.find(section), std::string::npos) << section << " in\n" << text;
  // Rows are numbered from 0, so the three are Row0 to Row2 and Row1 is the second design row.
  EXPECT_EQ(Value("frmQuery_dbgDoctorAdviceView", "RowCount"), "3");
  EXPECT_EQ(Value("frmQuery_dbgDoctorAdviceView", "Row1"), "dbrcadvice");
  // The key is spelled "FileldName" in the file, and reader, writer and tests have to agree on
  // that spelling.
  EXPECT_EQ(Value(Section("dbrcadvice"), "FileldName"), "Advice");
  EXPECT_EQ(Value(Section("dbrcadvice"), "CaptionName"), "医嘱");
  EXPECT_TRUE(services_.log.empty());
}

// legend: row section edited, key, value written between two openings, the
// card then shown
struct EditCase {
  const char* row;
  const char* key;
  const char* value;
  const char* shown;
};

// An empty caption or field counts as not given and keeps the design's. Pointing "dbrcage" at
// SerialNo fills its value with 0001 from the first record.
const EditCase kEdits[] = {
    {"dbrcname", "CaptionName", "病人",
     "dbrcname 病人=张三, dbrcadvice 医嘱=多喝水, dbrcage 年龄="},
    {"dbrcname", "CaptionName", "", kDesign},
    {"dbrcname", "FileldName", "", kDesign},
    {"dbrcage", "FileldName", "SerialNo",
     "dbrcname 姓名=张三, dbrcadvice 医嘱=多喝水, dbrcage 年龄=0001"},
    {"dbrcnone", "CaptionName", "无", kDesign},  // a section of no row
};

TEST_F(CardLayoutTest, AFileEditedBetweenTwoOpeningsShowsItsCaptionsAndFields) {
  for (const EditCase& c : kEdits) {
    SCOPED_TRACE(std::string(c.row) + " " + c.key + "=" + c.value);
    std::filesystem::remove_all(Folder());
    // One opening and closing without a file writes a complete layout, so the edit below changes a
    // single key of a file that loads.
    Open().reset();
    Edit(Section(c.row), c.key, c.value);
    auto form = Open();
    EXPECT_EQ(Shown(*view_), c.shown);
    form.reset();
    auto again = Open();
    EXPECT_EQ(Shown(*view_), c.shown) << "kept by the next save";
  }
  EXPECT_TRUE(services_.log.empty());
}

TEST_F(CardLayoutTest, RowsTheFileListsStandFirstAndMissingOnesAreMade) {
  // "dbrcserial" is no design row and is made from its section. "DBRCAGE" finds "dbrcage" whatever
  // its case and, having no section, keeps the design caption. The two unlisted design rows
  // follow, which makes the four saved below.
  WriteFile(
      "[frmQuery_dbgDoctorAdviceView]\nRowCount=2\nRow0=dbrcserial\nRow1=DBRCAGE\n"
      "[frmQuery_dbgDoctorAdviceView_dbrcserial: TcxGridDBCardViewRow]\n"
      "FileldName=SerialNo\nCaptionName=Barcode\n");
  auto form = Open();
  EXPECT_EQ(Shown(*view_),
            "dbrcserial Barcode=0001, dbrcage 年龄=, dbrcname 姓名=张三, dbrcadvice 医嘱=多喝水");
  form.reset();
  EXPECT_EQ(Value("frmQuery_dbgDoctorAdviceView", "RowCount"), "4");
  EXPECT_EQ(Value(Section("dbrcserial"), "FileldName"), "SerialNo");
}

// In order: no layout section, a count that is no number, a negative count, a missing row name, an
// empty one, and one repeated in other case. The last also lacks Row1, and its caption "x" must
// not reach the card.
const char* const kBadFiles[] = {
    "[x]\ny=1\n",
    "[frmQuery_dbgDoctorAdviceView]\nRowCount=many\n",
    "[frmQuery_dbgDoctorAdviceView]\nRowCount=-1\n",
    "[frmQuery_dbgDoctorAdviceView]\nRowCount=2\nRow0=dbrcname\n",
    "[frmQuery_dbgDoctorAdviceView]\nRowCount=2\nRow0=dbrcname\nRow1=\n",
    "[frmQuery_dbgDoctorAdviceView]\nRowCount=2\nRow0=dbrcname\nRow1=DBRCNAME\n",
    // a whole layout section is needed before any row is touched
    "[frmQuery_dbgDoctorAdviceView]\nRowCount=2\nRow0=dbrcnew\n"
    "[frmQuery_dbgDoctorAdviceView_dbrcname: TcxGridDBCardViewRow]\nCaptionName=x\n",
};

TEST_F(CardLayoutTest, AFailingLoadIsOneRunLogLineAndKeepsTheDesign) {
  const std::string line =
      "frmQuery窗体获取TcxGridDBCardView控件【dbgDoctorAdviceView】信息失败！ErrorInfo：";
  for (const char* file : kBadFiles) {
    SCOPED_TRACE(file);
    services_.log.clear();
    WriteFile(file);
    auto form = Open();
    EXPECT_EQ(Shown(*view_), kDesign);
    ASSERT_EQ(services_.log.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(services_.log[0].rfind(line, 0), 0u) << services_.log[0];
    EXPECT_GT(services_.log[0].size(), line.size()) << "the error text follows";
    services_.refuseWrites = true;  // keeps the file for the next case
    form.reset();
    services_.refuseWrites = false;
  }
  // A folder where the file should be.
  std::filesystem::remove(File());
  std::filesystem::create_directories(std::filesystem::path(File()) / "x");
  services_.log.clear();
  auto form = Open();
  EXPECT_EQ(Shown(*view_), kDesign);
  // Counted while the form is still open, since closing it tries to save onto the folder.
  ASSERT_EQ(services_.log.size(), 1u);
  EXPECT_EQ(services_.log[0].rfind(line, 0), 0u) << services_.log[0];
}

TEST_F(CardLayoutTest, AFailingSaveIsOneRunLogLine) {
  // The save's text has 载入 where the load's has 获取, so a line logged by the wrong step does not
  // match.
  const std::string line =
      "frmQuery窗体载入TcxGridDBCardView控件【dbgDoctorAdviceView】信息失败！ErrorInfo：";
  enum class Block { InfoIsAFile, FolderInPlaceOfTheFile, WritesRefused };
  for (Block block : {Block::InfoIsAFile, Block::FolderInPlaceOfTheFile, Block::WritesRefused}) {
    SCOPED_TRACE(static_cast<int>(block));
    std::filesystem::remove_all(Folder());
    services_.log.clear();
    // Opened without a file and without an obstacle; the block is put up afterwards, so the one
    // line counted can come only from the save.
    auto form = Open();
    switch (block) {
      case Block::InfoIsAFile:
        testing::WriteBytes(Folder(), "not a folder");
        break;
      case Block::FolderInPlaceOfTheFile:
        std::filesystem::create_directories(std::filesystem::path(File()) / "x");
        break;
      case Block::WritesRefused:
        services_.refuseWrites = true;
        break;
    }
    form.reset();
    services_.refuseWrites = false;
    // A layout has many keys, yet a refused save is reported once, not once per key.
    ASSERT_EQ(services_.log.size(), 1u);
    EXPECT_EQ(services_.log[0].rfind(line, 0), 0u) << services_.log[0];
    EXPECT_GT(services_.log[0].size(), line.size()) << "the error text follows";
  }
}

}  // namespace
}  // namespace lis
