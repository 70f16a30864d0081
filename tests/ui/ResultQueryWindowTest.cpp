// The dispense result query window on screen, opened through the library's
// SampleDispenseModify export as a host calls it ("UserInterface"="qt", Qt's
// offscreen platform): the panel's filter reaches the query, the item list
// follows the chosen sample, the sample buttons follow the list, and the
// window closes through its tool bar. Its print button previews the list
// with the report template of the working folder, and the preview saves it
// as a PDF file.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ModalStaff.h"
#include "tests/support/PdfText.h"
#include "tests/ui/DemoScreen.h"

namespace lis::test {
namespace {

using testing::Child;
using testing::ColumnTexts;
using testing::HavePdfToText;
using testing::PdfText;

constexpr const char* kCaption = "样本分发查询";

// Every text the card shows, each followed by "|", after a "|".
std::string CardValues(const QWidget& card) {
  std::string out = "|";
  for (const QLabel* label : card.findChildren<QLabel*>()) out += label->text().toStdString() + "|";
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The sample buttons, each enabled or not, as "1" and "0".
std::string ButtonStates(QWidget* window) {
  std::string out;
  for (const char* name :
       {"btnDispenseAdjust", "btnDispenseCancel", "btnModify", "btnGroup", "btnPrint"}) {
    auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(name));
    out += button == nullptr ? "?" : button->isEnabled() ? "1" : "0";
  }
  return out;
}

class ResultQueryWindow : public DemoScreen {
 protected:
  // 1001 dispensed to two targets (listed twice), 1002 to one; both today.
  void BeforeScreen() override {
    Exec(kDispensedSpecimen);
    Exec("update NRequestForm set DispenseFlag=1 where SerialNo='1002'");
  }

  int32_t Modify() {
    auto modify = reinterpret_cast<testing::ModifyFn>(dlsym(handle_, "SampleDispenseModify"));
    EXPECT_NE(modify, nullptr);
    return modify ? modify() : 0;
  }
};

TEST_F(ResultQueryWindow, TheFilterReachesTheQueryAndTheItemsFollowTheChosenSample) {
  ASSERT_EQ(Start(), 1);
  const std::string patNo1001 = One("select PatNo from NRequestForm where SerialNo='1001'");
  const std::string patNo1002 = One("select PatNo from NRequestForm where SerialNo='1002'");
  ASSERT_NE(patNo1001, patNo1002);
  QSize size;
  std::string opened, listed, cleared;
  std::vector<std::string> all, filtered, filteredItems, followed;
  testing::Staff staff({{kCaption, [&](QWidget* w) {
                           size = w->size();
                           auto* samples = Child<QTableView>(w, "dbgSample");
                           auto* items = Child<QTableView>(w, "dbgSampleItem");
                           auto* serial = Child<QLineEdit>(w, "edtserialno");
                           auto* refresh = Child<QToolButton>(w, "btnRefresh");
                           auto* card = Child<QWidget>(w, "dbgDoctorAdviceView");
                           if (!samples || !items || !serial || !refresh || !card) return;
                           opened = std::to_string(samples->model()->rowCount()) + ButtonStates(w);

                           refresh->click();
                           all = Sorted(ColumnTexts(*samples, "条码号"));
                           listed = ButtonStates(w);

                           serial->setText(QStringLiteral("1002"));
                           refresh->click();
                           filtered = ColumnTexts(*samples, "条码号");
                           filteredItems = ColumnTexts(*items, "项目编号");

                           serial->clear();
                           refresh->click();
                           // Each row chosen in turn: the items and the card follow it.
                           const std::vector<std::string> rows = ColumnTexts(*samples, "条码号");
                           for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
                             samples->selectRow(r);
                             std::string line = rows[static_cast<size_t>(r)] + ":";
                             for (const std::string& no : Sorted(ColumnTexts(*items, "项目编号")))
                               line += no + ",";
                             followed.push_back(line + CardValues(*card));
                           }

                           Child<QToolButton>(w, "btnClear")->click();
                           cleared = std::to_string(samples->model()->rowCount()) + ButtonStates(w);
                           testing::Press(w, QStringLiteral("关闭"));
                         }}});
  Modify();
  EXPECT_TRUE(staff.Done()) << staff.seen.toStdString();
  EXPECT_EQ(size, QSize(965, 608));
  EXPECT_EQ(opened, "000000") << "an empty list, the sample buttons disabled";
  EXPECT_EQ(all, (std::vector<std::string>{"1001", "1001", "1002"}));
  EXPECT_EQ(listed, "11111");
  EXPECT_EQ(filtered, (std::vector<std::string>{"1002"}));
  EXPECT_EQ(filteredItems, (std::vector<std::string>{"101"}));
  ASSERT_EQ(followed.size(), 3u);
  for (const std::string& line : followed) {
    SCOPED_TRACE(line);
    if (line.starts_with("1001:"))
      EXPECT_TRUE(line.starts_with("1001:101,102,|") &&
                  line.find("|" + patNo1001 + "|") != std::string::npos);
    else
      EXPECT_TRUE(line.starts_with("1002:101,|") &&
                  line.find("|" + patNo1002 + "|") != std::string::npos);
  }
  EXPECT_EQ(cleared, "000000");
}

// What staff saw and did around one print of the list.
struct Printed {
  std::vector<std::string> listed;  // the barcodes listed when 打印 was pressed
  QString savedFolder;              // where the file dialog started
  QString seen;                     // the windows met
  bool done = false;                // every step taken: back at the list, closed
};

// A tool of the preview, by its object name.
QAction* PreviewAction(QWidget* preview, const char* name) {
  auto* action = preview->findChild<QAction*>(QString::fromLatin1(name));
  EXPECT_NE(action, nullptr) << name;
  return action;
}

void Trigger(QAction* action) {
  // From the event loop: the action may open a modal window of its own.
  if (action) QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
}

class ResultPrinting : public ResultQueryWindow {
 protected:
  std::string Template() const { return (dir_ / "DispenseResultReport.frf").string(); }

  // Staff open the window, refresh the list, press 打印; in the preview they
  // choose 另存为PDF, type `fileName` into the file dialog and save, then
  // close the preview and the window.
  Printed PrintTheList(const QString& fileName) {
    Printed out;
    testing::Staff staff(
        {{kCaption,
          [&](QWidget* w) {
            auto* samples = Child<QTableView>(w, "dbgSample");
            auto* print = Child<QToolButton>(w, "btnPrint");
            if (!samples || !print) return;
            Child<QToolButton>(w, "btnRefresh")->click();
            out.listed = ColumnTexts(*samples, "条码号");
            EXPECT_TRUE(print->isEnabled());
            testing::Click(print);
          }},
         {"打印预览", [&](QWidget* w) { Trigger(PreviewAction(w, "actSavePdf")); }},
         {"另存为PDF",
          [&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            out.savedFolder = dialog->directory().absolutePath();
            testing::SaveAs(dialog, fileName);
          }},
         {"打印预览", [&](QWidget* w) { Trigger(PreviewAction(w, "actClose")); }},
         {kCaption, [](QWidget* w) { testing::Press(w, QStringLiteral("关闭")); }}});
    Modify();
    out.seen = staff.seen;
    out.done = staff.Done();
    return out;
  }

  // The lines of the run log about the report template.
  int TemplateLines() const {
    const std::string log = RunLog();
    int lines = 0;
    for (size_t at = log.find("打印模板"); at != std::string::npos;
         at = log.find("打印模板", at + 1))
      ++lines;
    return lines;
  }
};

const char* const kDemoCaptions[] = {"条码号", "病历号",   "姓名",   "性别",     "检验仪器",
                                     "样本号", "样本类型", "分发人", "分发时间", "状态"};

// The demo's template, as the working folder holds it: the list as listed
// goes into the file typed (".pdf" added to a name without it, in the host's
// folder where the dialog starts), with the template's title, its column
// captions and every listed barcode.
TEST_F(ResultPrinting, ThePrintButtonSavesTheListedSamplesAsPdf) {
  ASSERT_EQ(Start(), 1);
  const Printed printed = PrintTheList(QStringLiteral("样本清单"));
  ASSERT_TRUE(printed.done) << printed.seen.toStdString();
  EXPECT_EQ(QDir(printed.savedFolder), QDir(QString::fromStdString(dir_.string())));
  EXPECT_EQ(Sorted(printed.listed), (std::vector<std::string>{"1001", "1001", "1002"}));
  const std::string pdf = (dir_ / "样本清单.pdf").string();
  ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(pdf)));
  EXPECT_EQ(TemplateLines(), 0);
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("样本分发清单"), std::string::npos) << text;
  for (const char* caption : kDemoCaptions)
    EXPECT_NE(text.find(caption), std::string::npos) << caption << "\n" << text;
  // Each row once, in the listed order: pdftotext gives every cell a line of its own.
  std::vector<std::string> barcodes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (std::find(printed.listed.begin(), printed.listed.end(), line) != printed.listed.end())
      barcodes.push_back(line);
  EXPECT_EQ(barcodes, printed.listed) << text;
}

// The demo's template spoiled in the ways a working folder may see it; what
// the list prints and what the run log says.
TEST_F(ResultPrinting, ASpoiledTemplateGivesABlankPageOrItsDefaultsWithALogLine) {
  std::ifstream in(Template(), std::ios::binary);
  const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(demo.find("FontHeight=9\r\n"), std::string::npos);
  auto replaced = [&demo](const std::string& from, const std::string& to) {
    std::string text = demo;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // legend: what the folder holds, whether the rows print, run-log lines
  struct Case {
    const char* name;
    bool present;
    std::string content;
    bool rows;
    int lines;
    const char* logged;  // a part of the line
  };
  const Case cases[] = {
      {"as installed", true, demo, true, 0, nullptr},
      {"missing", false, "", false, 0, nullptr},
      {"another program's binary file", true,
       std::string("\x00\x01"
                   "FRF\xff\xfe\x00[Report\x00",
                   16),
       false, 1, "DispenseResultReport.frf"},
      {"cut short in its first line", true, demo.substr(0, 12), false, 1,
       "DispenseResultReport.frf"},
      {"a number garbled", true, replaced("FontHeight=9", "FontHeight=9\xA3\xB9"), true, 1,
       "FontHeight=9９"},
      {"an orientation garbled", true, replaced("landscape", "\xFF\xFE"), true, 1, "Orientation="},
  };
  ASSERT_EQ(Start(), 1);
  int linesBefore = 0;
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Template());
    if (c.present) {
      std::ofstream out(Template(), std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    const QString name = QStringLiteral("list%1.pdf").arg(++file);
    const Printed printed = PrintTheList(name);
    ASSERT_TRUE(printed.done) << printed.seen.toStdString();
    const int lines = TemplateLines();
    EXPECT_EQ(lines - linesBefore, c.lines) << RunLog();
    if (c.logged) {
      EXPECT_NE(RunLog().find(c.logged), std::string::npos) << RunLog();
    }
    linesBefore = lines;
    const std::string pdf = (dir_ / name.toStdString()).string();
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(pdf)));
    if (!HavePdfToText()) continue;
    const std::string text = PdfText(pdf);
    for (const std::string& serial : printed.listed)
      EXPECT_EQ(text.find(serial) != std::string::npos, c.rows) << serial << "\n" << text;
    // The title and the captions come with the rows.
    EXPECT_EQ(text.find("样本分发清单") != std::string::npos, c.rows) << text;
    EXPECT_EQ(text.find("检验仪器") != std::string::npos, c.rows) << text;
    // Else one blank page, as the README promises.
    if (!c.rows) {
      EXPECT_EQ(text, "\f");
    }
  }
}

}  // namespace
}  // namespace lis::test
