#pragma once
// The printed sample list of the result window: a report template (an INI-
// format text file a site can edit), drawn with QPainter onto a printer, a
// PDF file or the pages of a print preview.
//
// The template's sections:
//   [Report]   Title (required: a file without it is no template), Orientation
//              (portrait or landscape), FontHeight (points, 4 to 72)
//   [Column0], [Column1], ... (until the first without Field): Field (a field
//              of the grid), Title (the header; the grid column's title when
//              absent), Width (millimetres, 1 to 1000)
// A value that does not read is one run-log line and its default is used.

#include <QPrintPreviewDialog>
#include <string>
#include <vector>

#include "platform/WindowViews.h"

class QPrinter;

namespace lis::ui {

struct ReportColumn {
  std::string field;
  std::string title;
  double widthMm = 30;
};

struct ReportDesign {
  std::string title;
  bool landscape = false;
  int fontHeight = 10;  // points
  std::vector<ReportColumn> columns;
};

// The design in `file`. A missing file is the empty design (no title, no
// columns: one blank page), without a message; a file that is there but has
// no [Report] Title (another program's file, say) is one run-log line and
// the empty design. A file in UTF-8 (not the GBK of the settings files) is
// read all the same, with one run-log line that says so.
ReportDesign LoadReportDesign(WindowServices& services, const std::string& file);

// Sets the printer's orientation and margins from the design.
void SetUpPrinter(const ReportDesign& design, QPrinter& printer);

// Draws the report onto `printer`: on every page the title and the column
// headers, then as many rows of `grid` (in its current order) as fit. A
// column whose field the grid lacks prints empty; a cell wider than its
// column is cut short with an ellipsis. False when the printer does not
// open (a PDF file that cannot be written).
bool DrawReport(const ReportDesign& design, const GridModel& grid, QPrinter& printer);

// The report of `templateFile` over `grid` into the PDF file `pdfFile`, no
// dialog; false (and a run-log line) when the file cannot be written.
bool PrintReportToPdf(WindowServices& services, const std::string& templateFile,
                      const GridModel& grid, const std::string& pdfFile);

// The preview of the report: Qt's zoom, page and print tools, and two more,
// "另存为PDF" (asks for a file name in a QFileDialog of its own, "dlgSavePdf",
// starting in the host's folder; a name without an extension gets ".pdf";
// then writes the PDF) and "关闭". The grid must outlive the dialog.
class ReportPreview : public QPrintPreviewDialog {
 public:
  ReportPreview(WindowServices& services, const std::string& templateFile, const GridModel& grid,
                QWidget* parent = nullptr);

  const ReportDesign& design() const { return design_; }
  // Writes the PDF (what "另存为PDF" does after its file dialog).
  bool SavePdf(const std::string& pdfFile);

 private:
  WindowServices& services_;
  const GridModel& grid_;
  ReportDesign design_;
};

}  // namespace lis::ui
