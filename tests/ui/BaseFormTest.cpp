// The base form: the font height of the local settings, and the layouts of
// its persisted grids from one opening of a window to the next.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/TempFolder.h"
#include "tests/ui/QtFakes.h"
#include "ui/BaseForm.h"
#include "ui/GridView.h"

namespace lis {
namespace {

using testing::Col;
using testing::FakeGrid;
using testing::FakeServices;
using ui::BaseForm;
using ui::GridView;

// legend: "FontHeight" before (nullptr: no key), pixel size of the window
// font, the key's value afterwards (nullptr: still no key)
struct FontCase {
  const char* before;
  int pixels;
  const char* after;
};

const FontCase kFontCases[] = {
    {nullptr, 14, "-14"}, {"-16", 16, "-16"},   {"12", 12, "12"},
    {"abc", 14, "abc"},   {"-16x", 14, "-16x"}, {"", 14, ""},
};

TEST(BaseFormFont, TheHeightOfTheLocalSettingsIsAppliedAndWrittenBack) {
  for (const FontCase& c : kFontCases) {
    SCOPED_TRACE(c.before ? c.before : "(none)");
    FakeServices services;
    if (c.before) services.WriteSetting("LocalConfig", "FontHeight", c.before);
    BaseForm form(services, "frmTest");
    EXPECT_EQ(form.font().pixelSize(), c.pixels);
    const std::string after = services.ReadSetting("LocalConfig", "FontHeight", "(none)");
    EXPECT_EQ(after, c.after ? c.after : "(none)");
  }
}

std::vector<GridColumn> Columns() {
  return {Col("SerialNo", "条码号", 90), Col("CName", "姓名", 60), Col("Memo", "备注", 40, false),
          Col("ItemName", "项目", 120)};
}

class GridLayoutTest : public ::testing::Test {
 protected:
  // A window with the grid persisted, as opened from the files there are.
  std::unique_ptr<BaseForm> Open() {
    auto form = std::make_unique<BaseForm>(services_, "frmTest");
    view_ = new GridView(grid_, form.get());
    form->persistGrid(view_);
    return form;
  }
  std::string File() const { return services_.AppPath() + "Info/frmTestdbgTest"; }
  std::optional<std::string> Value(const std::string& section, const std::string& key) const {
    return services_.ReadIniFile(File(), section, key);
  }
  // The columns as shown, left to right: "field width" or "field hidden".
  std::string Shown() const {
    std::string text;
    const QHeaderView* header = view_->horizontalHeader();
    for (int position = 0; position < header->count(); ++position) {
      const int column = header->logicalIndex(position);
      if (!text.empty()) text += ", ";
      text +=
          view_->tableModel().column(column).field + " " +
          view_->tableModel().title(column).toStdString() + " " +
          (view_->isColumnHidden(column) ? "hidden" : std::to_string(view_->columnWidth(column)));
    }
    return text;
  }
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(File()).parent_path());
    testing::WriteBytes(File(), text);
  }

  FakeServices services_;
  FakeGrid grid_{"dbgTest", Columns(), {{"0001", "张三", "", "血常规"}}};
  GridView* view_ = nullptr;
};

const char* const kDesign =
    "SerialNo 条码号 90, CName 姓名 60, Memo 备注 hidden, ItemName 项目 120";

TEST_F(GridLayoutTest, AnArrangedGridOpensAsItWasClosed) {
  {
    auto form = Open();
    EXPECT_EQ(Shown(), kDesign) << "no file yet: the design";
    view_->setColumnWidth(1, 123);
    view_->horizontalHeader()->moveSection(3, 0);
    view_->setLayoutHidden(2, false);
    view_->setLayoutHidden(0, true);
  }
  ASSERT_TRUE(Value("Columns", "Count"));
  EXPECT_EQ(*Value("Column1", "Width"), "123");
  EXPECT_EQ(*Value("Column0", "Visible"), "0");
  EXPECT_EQ(*Value("Column0", "Width"), "90") << "a hidden column keeps its width";
  auto form = Open();
  EXPECT_EQ(Shown(), "ItemName 项目 120, SerialNo 条码号 hidden, CName 姓名 123, Memo 备注 40");
  view_->setLayoutHidden(0, false);
  EXPECT_EQ(view_->columnWidth(0), 90);
}

TEST_F(GridLayoutTest, ALoadedLayoutSurvivesAReset) {
  // Written by hand: one column saved, at the left; the others follow.
  WriteFile(
      "[Columns]\nCount=1\n[Column0]\nFieldName=ItemName\nTitle=Item\nWidth=33\nVisible=1\n"
      "Index=0\n");
  auto form = Open();
  const std::string loaded =
      "ItemName Item 33, SerialNo 条码号 90, CName 姓名 60, Memo 备注 hidden";
  EXPECT_EQ(Shown(), loaded);
  grid_.SetRows({{"0002", "李四", "", "尿常规"}});
  EXPECT_EQ(Shown(), loaded);
}

// legend: what the layout file holds (after "[Columns]\nCount=")
const char* const kUnusableFiles[] = {
    "x\n",
    "5\n",  // more columns than the grid has
    "0\n",
    "1\n[Column0]\nFieldName=Nobody\nTitle=t\nWidth=10\nVisible=1\nIndex=0\n",
    "1\n[Column0]\nFieldName=CName\nTitle=t\nWidth=wide\nVisible=1\nIndex=0\n",
    "1\n[Column0]\nFieldName=CName\nTitle=t\nWidth=-5\nVisible=1\nIndex=0\n",
    "1\n[Column0]\nFieldName=CName\nTitle=t\nWidth=10\nVisible=yes\nIndex=0\n",
    "1\n[Column0]\nFieldName=CName\nTitle=t\nWidth=10\nVisible=1\n",
    "2\n[Column0]\nFieldName=CName\nTitle=t\nWidth=10\nVisible=1\nIndex=0\n"
    "[Column1]\nFieldName=CName\nTitle=t\nWidth=10\nVisible=1\nIndex=1\n",
    // a good column, then a bad one: nothing of the file is used
    "2\n[Column0]\nFieldName=CName\nTitle=t\nWidth=10\nVisible=0\nIndex=3\n"
    "[Column1]\nFieldName=Memo\nTitle=t\nWidth=10\nVisible=1\nIndex=x\n",
};

TEST_F(GridLayoutTest, AnUnusableFileIsIgnoredAsAWhole) {
  for (const char* file : kUnusableFiles) {
    SCOPED_TRACE(file);
    WriteFile(std::string("[Columns]\nCount=") + file);
    auto form = Open();
    EXPECT_EQ(Shown(), kDesign);
    EXPECT_TRUE(services_.log.empty());
    grid_.active = false;  // keeps the file for the next case
  }
  WriteFile(std::string("\x01\x02\xff garbage", 11));
  auto form = Open();
  EXPECT_EQ(Shown(), kDesign);
}

TEST_F(GridLayoutTest, AClosedDatasetLeavesThePreviousFile) {
  {
    auto form = Open();
    view_->setColumnWidth(0, 77);
  }
  auto form = Open();
  view_->setColumnWidth(0, 150);
  grid_.active = false;
  form.reset();
  EXPECT_EQ(*Value("Column0", "Width"), "77");
}

TEST_F(GridLayoutTest, ARefusedSaveIsOneRunLogLine) {
  auto form = Open();
  services_.refuseWrites = true;
  form.reset();
  ASSERT_EQ(services_.log.size(), 1u);
  EXPECT_EQ(services_.log[0].rfind("保存DBGRID（ frmTestdbgTest）出错：", 0), 0u)
      << services_.log[0];
  EXPECT_FALSE(std::filesystem::exists(File()));
}

}  // namespace
}  // namespace lis
