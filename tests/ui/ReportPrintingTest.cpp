// The printed sample list: the template read from its INI-format file (or
// the empty design), the report drawn into a PDF file whose text is read back
// with pdftotext, and the preview's own tools.

#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QPrinter>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/Gbk.h"
#include "tests/support/PdfText.h"
#include "tests/ui/QtFakes.h"
#include "ui/ReportPrinting.h"

namespace lis {
namespace {

using testing::Col;
using testing::FakeGrid;
using testing::FakeServices;
using testing::HavePdfToText;
using testing::PdfText;
using ui::LoadReportDesign;
using ui::PrintReportToPdf;

// Binary mode keeps line ends and NUL bytes exactly as the test gives them.
void WriteFile(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A sample list whose barcode column is hidden on screen: it is printed all the same.
FakeGrid SampleList(int rows) {
  std::vector<std::vector<std::string>> data;
  for (int i = 0; i < rows; ++i) {
    // Numbers from 1000 up have equal length for the row counts used here, so no barcode is found
    // inside another. The prefixes BC, 仪器 and EQ tell which column a printed text came from.
    const std::string n = std::to_string(1000 + i);
    data.push_back({"BC" + n, "仪器" + n, "EQ" + n});
  }
  return FakeGrid("dbgSampleView",
                  {Col("SerialNo", "条码号", 80, false), Col("EquipName", "分发目标"),
                   Col("EquipNo", "仪器号")},
                  data);
}

struct Entry {
  const char* section;
  const char* key;
  const char* value;
};
using Entries = std::vector<Entry>;

// The field is spelled "serialno" while the grid has "SerialNo": the tests that find barcodes in
// the print thereby show that letter case does not matter. EquipNo is left out on purpose, so its
// absence can be checked.
const Entries kTemplate = {
    {"Report", "Title", "分发样本清单"}, {"Report", "Orientation", "landscape"},
    {"Report", "FontHeight", "9"},       {"Column0", "Field", "serialno"},
    {"Column0", "Title", "条码"},        {"Column0", "Width", "40"},
    {"Column1", "Field", "EquipName"},   {"Column1", "Title", "目标"},
    {"Column1", "Width", "50"}};

class ReportPrinting : public ::testing::Test {
 protected:
  // AppPath ends in a slash, so the name is simply appended. Tests look for this file name in the
  // run log.
  std::string Template() const { return services.AppPath() + "DispenseResultReport.frf"; }
  std::string Pdf() const { return services.AppPath() + "report.pdf"; }
  // A template as a site writes it: in the settings files' format and encoding.
  void WriteTemplate(const Entries& entries) {
    // Entries are written key by key, so an older file is removed first, or columns it had beyond
    // the new ones could survive. A failed ASSERT_TRUE below leaves only this function; the
    // calling test goes on.
    std::remove(Template().c_str());
    for (const Entry& e : entries)
      ASSERT_TRUE(services.WriteIniFile(Template(), e.section, e.key, e.value));
  }

  // GoogleTest builds a new fixture for each test, so each starts with its own folder and an empty
  // log.
  FakeServices services;
};

TEST_F(ReportPrinting, ReadsTheTemplateAndTakesDefaultsForValuesThatDoNotRead) {
  WriteTemplate(kTemplate);
  ui::ReportDesign design = LoadReportDesign(services, Template());
  EXPECT_EQ(design.title, "分发样本清单");
  EXPECT_TRUE(design.landscape);
  EXPECT_EQ(design.fontHeight, 9);
  ASSERT_EQ(design.columns.size(), 2u);
  EXPECT_EQ(design.columns[0].field, "serialno");
  EXPECT_EQ(design.columns[0].title, "条码");
  EXPECT_DOUBLE_EQ(design.columns[1].widthMm, 50);
  EXPECT_TRUE(services.log.empty());

  // Each value that does not read is one line; the rest of the file is used.
  struct Case {
    const char* line;
    const char* logged;
  };
  // Each file holds one bad report value and a bad column width, hence two log lines, the report's
  // first. 200 is a number, yet it is refused as a font height just like "big".
  for (const Case& c :
       {Case{"Orientation=sideways", "Orientation=sideways"},
        Case{"FontHeight=big", "FontHeight=big"}, Case{"FontHeight=200", "FontHeight=200"}}) {
    SCOPED_TRACE(c.line);
    services.log.clear();
    WriteFile(Template(), std::string("[Report]\r\nTitle=T\r\n") + c.line +
                              "\r\n[Column0]\r\nField=SerialNo\r\nWidth=-3\r\n");
    design = LoadReportDesign(services, Template());
    EXPECT_FALSE(design.landscape);
    // The defaults are portrait, height 10 and width 30 mm. The sideways case has no FontHeight at
    // all and still logs just two lines, so a missing key takes its default silently.
    EXPECT_EQ(design.fontHeight, 10);
    ASSERT_EQ(design.columns.size(), 1u);
    EXPECT_EQ(design.columns[0].title, "SerialNo");  // no Title: the field's name
    EXPECT_DOUBLE_EQ(design.columns[0].widthMm, 30);
    ASSERT_EQ(services.log.size(), 2u);
    EXPECT_NE(services.log[0].find(c.logged), std::string::npos) << services.log[0];
    EXPECT_NE(services.log[1].find("Width=-3"), std::string::npos) << services.log[1];
  }
}

TEST_F(ReportPrinting, PrintsTitleHeadersAndTheRowsInListedOrderOverPages) {
  WriteTemplate(kTemplate);
  // 150 rows are too many for one landscape page, which the page count below relies on.
  FakeGrid grid = SampleList(150);
  ASSERT_TRUE(PrintReportToPdf(services, Template(), grid, Pdf()));
  EXPECT_TRUE(services.log.empty());
  // The skip comes after the checks of the result and the log, so those still run where pdftotext
  // is missing.
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string text = PdfText(Pdf());
  EXPECT_NE(text.find("分发样本清单"), std::string::npos) << text;
  EXPECT_NE(text.find("条码"), std::string::npos);
  EXPECT_NE(text.find("目标"), std::string::npos);
  size_t last = 0;
  for (int i = 0; i < 150; ++i) {
    const size_t at = text.find("BC" + std::to_string(1000 + i));
    ASSERT_NE(at, std::string::npos) << i;
    // Strictly rising positions prove the listed order, also across page breaks.
    EXPECT_GT(at, last) << i;
    last = at;
  }
  EXPECT_NE(text.find("仪器1149"), std::string::npos);
  // A column the template does not name is not printed.
  EXPECT_EQ(text.find("EQ1000"), std::string::npos);
  // More than one page, each with the title.
  const size_t pages = std::count(text.begin(), text.end(), '\f');
  // pdftotext ends each page with a form feed, so their number is the number of pages.
  EXPECT_GT(pages, 1u);
  size_t titles = 0;
  for (size_t at = text.find("分发样本清单"); at != std::string::npos;
       at = text.find("分发样本清单", at + 1))
    ++titles;
  EXPECT_EQ(titles, pages);
}

TEST_F(ReportPrinting, AColumnOfAnUnknownFieldPrintsEmpty) {
  // Neither column has a Width; the empty log below shows that this and the unknown field pass
  // without a line.
  WriteTemplate({{"Report", "Title", "清单"},
                 {"Column0", "Field", "NoSuchField"},
                 {"Column0", "Title", "备注"},
                 {"Column1", "Field", "SerialNo"},
                 {"Column1", "Title", "条码"}});
  FakeGrid grid = SampleList(3);
  ASSERT_TRUE(PrintReportToPdf(services, Template(), grid, Pdf()));
  EXPECT_TRUE(services.log.empty());
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string text = PdfText(Pdf());
  EXPECT_NE(text.find("备注"), std::string::npos) << text;
  EXPECT_NE(text.find("BC1002"), std::string::npos) << text;
  // The unknown field must not pull in another column of the grid under its caption.
  for (const char* other : {"仪器1000", "EQ1000"})
    EXPECT_EQ(text.find(other), std::string::npos) << other << "\n" << text;
}

TEST_F(ReportPrinting, MissingOrForeignTemplateGivesAnEmptyReport) {
  struct Case {
    const char* name;
    bool write;
    std::string content;
    size_t logLines;
  };
  // The length is given because the text begins with a NUL byte; built from the literal alone, the
  // string would be empty.
  const std::string foreign("\x00\x01\x02FRF\xff\xfe binary\x00[Column0]\x00", 24);
  // A missing file is quiet, while one that exists but gives no usable design logs one line per
  // reading.
  for (const Case& c : {Case{"missing", false, "", 0}, Case{"binary", true, foreign, 1},
                        Case{"ini without [Report] Title", true,
                             "[Report]\nFontHeight=9\n"
                             "[Column0]\nField=SerialNo\n",
                             1}}) {
    SCOPED_TRACE(c.name);
    services.log.clear();
    std::remove(Template().c_str());
    if (c.write) WriteFile(Template(), c.content);
    const ui::ReportDesign design = LoadReportDesign(services, Template());
    EXPECT_TRUE(design.title.empty());
    EXPECT_TRUE(design.columns.empty());
    FakeGrid grid = SampleList(3);
    ASSERT_TRUE(PrintReportToPdf(services, Template(), grid, Pdf()));
    ASSERT_EQ(services.log.size(), 2 * c.logLines);  // read twice: once here, once to print
    if (c.logLines) {
      EXPECT_NE(services.log[0].find("DispenseResultReport.frf"), std::string::npos);
    }
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Pdf())));
    // Moves on to the next case instead of skipping, since the other checks need no pdftotext.
    if (!HavePdfToText()) continue;
    const std::string text = PdfText(Pdf());
    // "BC100" is the common start of all three barcodes, BC1000 to BC1002, so one search covers
    // every row.
    EXPECT_EQ(text.find("BC100"), std::string::npos) << text;
  }
}

// A template saved as UTF-8 by an editor reads, but its Chinese text comes
// out garbled: one run-log line says why. GBK and plain ASCII are quiet.
TEST_F(ReportPrinting, ATemplateInUtf8IsNamedInTheRunLog) {
  struct Case {
    const char* name;
    std::string content;
    bool utf8;
    size_t columns;  // what the file still gives
  };
  const std::string body = "[Report]\r\nTitle=分发样本清单\r\n[Column0]\r\nField=SerialNo\r\n";
  const std::string ascii = "[Report]\r\nTitle=List\r\n[Column0]\r\nField=SerialNo\r\n";
  // The literals are UTF-8, so `body` serves as the UTF-8 case as it stands and is converted for
  // the GBK one. ASCII text has the same bytes in both encodings and gives no ground for a
  // warning.
  for (const Case& c : {Case{"GBK", Utf8ToGbk(body), false, 1}, Case{"ASCII", ascii, false, 1},
                        Case{"UTF-8", body, true, 1},
                        // The mark spoils the first section's name: no template at all.
                        Case{"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + body, true, 0}}) {
    SCOPED_TRACE(c.name);
    services.log.clear();
    WriteFile(Template(), c.content);
    const ui::ReportDesign design = LoadReportDesign(services, Template());
    EXPECT_EQ(design.columns.size(), c.columns);
    // Counts only the lines that mention UTF-8, so a further line about an unusable template would
    // not upset the check.
    const size_t said = static_cast<size_t>(std::count_if(
        services.log.begin(), services.log.end(),
        [](const std::string& line) { return line.find("UTF-8") != std::string::npos; }));
    EXPECT_EQ(said, c.utf8 ? 1u : 0u);
    if (c.utf8) {
      EXPECT_NE(services.log[0].find("DispenseResultReport.frf"), std::string::npos);
    } else {
      EXPECT_TRUE(services.log.empty());
      // c.name is a plain pointer; making one side a std::string compares the text and not the
      // addresses. The title is checked for the quiet cases only, as the others come out garbled.
      EXPECT_EQ(design.title, c.name == std::string("GBK") ? "分发样本清单" : "List");
    }
  }
}

TEST_F(ReportPrinting, APdfThatCannotBeWrittenIsLogged) {
  WriteTemplate(kTemplate);
  FakeGrid grid = SampleList(3);
  // Printing does not create the missing folder, whereas FakeServices::WriteIniFile would. The
  // template itself is good, so the failed PDF accounts for the only log line.
  const std::string pdf = services.AppPath() + "no-such-folder/report.pdf";
  EXPECT_FALSE(PrintReportToPdf(services, Template(), grid, pdf));
  ASSERT_EQ(services.log.size(), 1u);
  EXPECT_NE(services.log[0].find(pdf), std::string::npos) << services.log[0];
}

TEST_F(ReportPrinting, PreviewOffersSaveAsPdfAndClose) {
  WriteTemplate(kTemplate);
  FakeGrid grid = SampleList(3);
  ui::ReportPreview preview(services, Template(), grid);
  EXPECT_EQ(preview.design().title, "分发样本清单");
  // The template's orientation has to reach the preview's own printer, not just the design.
  EXPECT_EQ(preview.printer()->pageLayout().orientation(), QPageLayout::Landscape);
  auto* savePdf = preview.findChild<QAction*>(QStringLiteral("actSavePdf"));
  auto* close = preview.findChild<QAction*>(QStringLiteral("actClose"));
  ASSERT_NE(savePdf, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(savePdf->text(), QStringLiteral("另存为PDF"));
  // Called directly, because the tool's action opens a file dialog that would wait for an answer.
  ASSERT_TRUE(preview.SavePdf(Pdf()));
  if (HavePdfToText()) {
    EXPECT_NE(PdfText(Pdf()).find("BC1001"), std::string::npos);
  }

  // show() returns at once, where exec() would hold the test in the dialog's own loop.
  preview.show();
  ASSERT_TRUE(preview.isVisible());
  // The whole tool bar is there when the preview opens: none of its tools
  // folded behind the bar's extension button.
  auto* tools = preview.findChild<QToolBar*>();
  ASSERT_NE(tools, nullptr);
  for (QAction* tool : tools->actions()) {
    // Separators and hidden tools have no button to look for.
    if (tool->isSeparator() || !tool->isVisible()) continue;
    SCOPED_TRACE(tool->text().toStdString());
    QWidget* button = tools->widgetForAction(tool);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    // Both rectangles are in the tool bar's coordinates, so a button reaching past the right edge
    // counts as cut off.
    EXPECT_LE(button->geometry().right(), tools->contentsRect().right());
  }
  // trigger() runs the connected slots before it returns, so the closed state can be checked
  // without running the event loop.
  close->trigger();
  EXPECT_FALSE(preview.isVisible());
  EXPECT_EQ(preview.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace lis
