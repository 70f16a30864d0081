/*
 * Prints a grid as a paged table laid out by an INI template. LoadReportDesign turns the template
 * into a ReportDesign, SetUpPrinter applies its page layout, and DrawReport paints title, header
 * and rows onto any QPrinter. The PDF export and the preview share these steps, so they lay the
 * table out by the same rules. Template values that do not read are logged and replaced by
 * defaults, so a poor template still gives a report.
 */
#include "ui/ReportPrinting.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QStringDecoder>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <optional>

namespace lis::ui {

namespace {

constexpr double kMarginMm = 15;
constexpr double kDefaultWidthMm = 30;
constexpr double kCellPaddingMm = 1;

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// An integer value of the template within [low, high]; `fallback` when the key
// is absent, and also (with a run-log line) when it does not read.
template <typename Number>
Number ReadNumber(WindowServices& services, const std::string& file, const std::string& section,
                  const std::string& key, Number low, Number high, Number fallback) {
  const std::optional<std::string> text = services.ReadIniFile(file, section, key);
  if (!text) return fallback;
  bool ok = false;
  const double value = FromUtf8(*text).trimmed().toDouble(&ok);
  // The text is read as a floating-point number and then cast, so a FontHeight of 10.7 gives 10.
  // "nan" converts but fails both comparisons and ends at the fallback.
  if (ok && value >= double(low) && value <= double(high)) return Number(value);
  services.AppendRunLog("打印模板 " + file + ": [" + section + "] " + key + "=" + *text +
                        " 不可用，取默认值");
  return fallback;
}

// True when the file's text is UTF-8 (a byte-order mark, or characters
// beyond ASCII that all decode as UTF-8), as an editor may have saved it:
// GBK's Chinese characters are never valid UTF-8, so such a file is not GBK.
bool IsUtf8Text(const std::string& file) {
  QFile in(FromUtf8(file));
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = in.read(1 << 20);
  if (bytes.startsWith("\xEF\xBB\xBF")) return true;
  // Pure ASCII has the same bytes in GBK and UTF-8, so such a file needs no warning; an empty file
  // also ends here.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) return false;
  // Stateless makes a character cut off at the end of the data count as an error instead of being
  // held back for a next call.
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decode.decode(bytes);
  return !decode.hasError() && !text.isEmpty();
}

// The first column whose field matches without regard to case wins; -1 means none, and DrawReport
// then leaves that column's cells blank under its header.
int FieldColumn(const GridModel& grid, const std::string& field) {
  const QString wanted = FromUtf8(field);
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (FromUtf8(grid.Column(c).field).compare(wanted, Qt::CaseInsensitive) == 0) return c;
  return -1;
}

bool WritePdf(WindowServices& services, const ReportDesign& design, const GridModel& grid,
              const std::string& pdfFile) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(FromUtf8(pdfFile));
  // Must come before DrawReport, which takes the page size as soon as its painter has begun.
  SetUpPrinter(design, printer);
  if (DrawReport(design, grid, printer)) return true;
  services.AppendRunLog("打印: 不能写入 " + pdfFile);
  return false;
}

}  // namespace

ReportDesign LoadReportDesign(WindowServices& services, const std::string& file) {
  ReportDesign design;
  // A missing file gives the default design without a log line.
  if (!QFileInfo::exists(FromUtf8(file))) return design;
  if (IsUtf8Text(file))
    services.AppendRunLog("打印模板 " + file + " 是UTF-8编码，不是GBK：其中的中文会印成乱码");
  const std::optional<std::string> title = services.ReadIniFile(file, "Report", "Title");
  // Title marks a file as a report template: without it no other key is read and the design keeps
  // its defaults.
  if (!title) {
    services.AppendRunLog("打印模板 " + file + " 不是报表模板（缺少 [Report] Title），报表为空");
    return design;
  }
  design.title = *title;
  if (const std::optional<std::string> orientation =
          services.ReadIniFile(file, "Report", "Orientation")) {
    const QString value = FromUtf8(*orientation).trimmed().toLower();
    if (value == QStringLiteral("landscape"))
      design.landscape = true;
    else if (value != QStringLiteral("portrait"))
      services.AppendRunLog("打印模板 " + file + ": [Report] Orientation=" + *orientation +
                            " 不可用，取默认值");
  }
  design.fontHeight = ReadNumber(services, file, "Report", "FontHeight", 4, 72, design.fontHeight);
  // Columns are numbered from 0 without gaps: with Column0, Column1 and Column3 present, the
  // missing Column2 ends the loop and Column3 is never read.
  for (int i = 0;; ++i) {
    const std::string section = "Column" + std::to_string(i);
    const std::optional<std::string> field = services.ReadIniFile(file, section, "Field");
    if (!field) break;
    ReportColumn column;
    column.field = FromUtf8(*field).trimmed().toStdString();
    column.title = services.ReadIniFile(file, section, "Title").value_or(column.field);
    // A width of 0 is below the range, so it is logged and becomes 30 mm.
    column.widthMm = ReadNumber(services, file, section, "Width", 1.0, 1000.0, kDefaultWidthMm);
    design.columns.push_back(std::move(column));
  }
  return design;
}

void SetUpPrinter(const ReportDesign& design, QPrinter& printer) {
  printer.setPageOrientation(design.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                         QPageLayout::Millimeter);
}

// Coordinates are printer dots counted from the corner inside the margins. Returns false when the
// painter cannot begin, for example because the output file cannot be opened.
bool DrawReport(const ReportDesign& design, const GridModel& grid, QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // 25.4 mm make an inch: at 1200 dots per inch a millimetre is about 47.2 dots, and a 30 mm
  // column about 1417.
  const double dotsPerMm = printer.resolution() / 25.4;
  const double padding = kCellPaddingMm * dotsPerMm;

  QFont body(painter.font());
  body.setPointSize(design.fontHeight);
  QFont header(body);
  header.setBold(true);
  QFont titleFont(header);
  titleFont.setPointSizeF(design.fontHeight * 1.5);

  std::vector<int> sources;
  std::vector<double> lefts;
  std::vector<double> widths;
  double x = 0;
  for (const ReportColumn& column : design.columns) {
    // Each design column is matched to its grid column once, before paging; -1 stands for an empty
    // or unknown field.
    sources.push_back(column.field.empty() ? -1 : FieldColumn(grid, column.field));
    lefts.push_back(x);
    widths.push_back(column.widthMm * dotsPerMm);
    x += widths.back();
  }
  const double tableWidth = std::min(x, page.width());
  // The metrics are taken for the printer, so that heights come in its dots and not in screen
  // pixels.
  const double rowHeight = QFontMetricsF(body, &printer).height() * 1.4;
  const double titleHeight =
      design.title.empty() ? 0 : QFontMetricsF(titleFont, &printer).height() * 1.8;
  // With 0 rows the loop below still runs once, so an inactive or empty grid prints the title and
  // the header.
  const int rows = grid.Active() && !design.columns.empty() ? grid.RowCount() : 0;

  auto cell = [&](double top, int c, const QString& text) {
    const QRectF box(lefts[c] + padding, top, widths[c] - 2 * padding, rowHeight);
    // A column that starts beyond the page's right edge is left out; it does not wrap to another
    // page.
    if (box.left() >= page.width()) return;
    // Measures with the painter's current font, so the caller must set header or body before
    // calling cell.
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, int(box.width()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
  };

  // The outer loop makes one page per turn, repeating title and header; the inner one fills it
  // with rows. With a page height of 1000, a title of 100 and rows of 50, the header ends at 150
  // and 17 rows fit, so 40 rows take three pages (17, 17, 6) and 34 rows take two, with no blank
  // page after them.
  int row = 0;
  do {
    if (row > 0) printer.newPage();
    double top = 0;
    if (!design.title.empty()) {
      painter.setFont(titleFont);
      painter.drawText(QRectF(0, 0, page.width(), titleHeight), Qt::AlignCenter,
                       FromUtf8(design.title));
      top = titleHeight;
    }
    if (design.columns.empty()) break;
    painter.setFont(header);
    for (size_t c = 0; c < design.columns.size(); ++c)
      cell(top, int(c), FromUtf8(design.columns[c].title));
    top += rowHeight;
    painter.drawLine(QPointF(0, top), QPointF(tableWidth, top));
    painter.setFont(body);
    const double bottom = page.height();
    // Testing the space after the row puts at least one row on each page while rows remain, so the
    // outer loop always ends, even when title and header fill the page.
    do {
      if (row >= rows) break;
      for (size_t c = 0; c < design.columns.size(); ++c)
        cell(top, int(c), sources[c] < 0 ? QString() : FromUtf8(grid.Cell(row, sources[c])));
      top += rowHeight;
      ++row;
    } while (top + rowHeight <= bottom);
  } while (row < rows);
  return painter.end();
}

bool PrintReportToPdf(WindowServices& services, const std::string& templateFile,
                      const GridModel& grid, const std::string& pdfFile) {
  return WritePdf(services, LoadReportDesign(services, templateFile), grid, pdfFile);
}

// The template is read once, here; each repaint and each saved PDF uses that design, so later
// edits to the file show only in a new preview.
ReportPreview::ReportPreview(WindowServices& services, const std::string& templateFile,
                             const GridModel& grid, QWidget* parent)
    : QPrintPreviewDialog(parent),
      services_(services),
      grid_(grid),
      design_(LoadReportDesign(services, templateFile)) {
  setWindowTitle(QStringLiteral("打印预览"));
  SetUpPrinter(design_, *printer());
  connect(this, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* target) { DrawReport(design_, grid_, *target); });
  // The bar belongs to Qt's own dialog; if none is found, the extra actions and the sizing are
  // both skipped.
  if (auto* tools = findChild<QToolBar*>()) {
    tools->addSeparator();
    QAction* savePdf = tools->addAction(QStringLiteral("另存为PDF"));
    savePdf->setObjectName(QStringLiteral("actSavePdf"));
    connect(savePdf, &QAction::triggered, this, [this] {
      // A dialog of its own (not the static helper), so that whoever drives
      // the preview without a person finds it as the active modal window.
      QFileDialog choose(this, QStringLiteral("另存为PDF"), FromUtf8(services_.AppPath()),
                         QStringLiteral("PDF (*.pdf)"));
      choose.setObjectName(QStringLiteral("dlgSavePdf"));
      choose.setAcceptMode(QFileDialog::AcceptSave);
      choose.setFileMode(QFileDialog::AnyFile);
      // A name typed without an extension gets ".pdf".
      choose.setDefaultSuffix(QStringLiteral("pdf"));
      if (choose.exec() != QDialog::Accepted) return;
      const QStringList files = choose.selectedFiles();
      // The result is not used here: WritePdf puts a failed write in the run log.
      if (!files.isEmpty() && !files.front().isEmpty()) SavePdf(files.front().toStdString());
    });
    QAction* close = tools->addAction(QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("actClose"));
    connect(close, &QAction::triggered, this, &QDialog::reject);
    // Qt's preview opens narrower than its tool bar, which then folds its
    // last tools (print, 另存为PDF, 关闭) behind the bar's extension button:
    // open wide enough for the whole bar, with smaller icons on a screen too
    // narrow for it, a landscape page's height to that width, within the
    // screen.
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // A lambda because the width is asked for again after the icons may have shrunk.
    const auto barWidth = [&] {
      return tools->sizeHint().width() + margins.left() + margins.right();
    };
    const QSize screenSize =
        screen() ? screen()->availableGeometry().size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (barWidth() > screenSize.width()) {
      const int small = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tools);
      tools->setIconSize(QSize(small, small));
    }
    const int width = std::max(barWidth(), sizeHint().width());
    // A width of 1200 asks for a height of 900; on a 1366 by 768 screen boundedTo cuts that to
    // 1200 by 768.
    resize(QSize(width, std::max(width * 3 / 4, sizeHint().height())).boundedTo(screenSize));
  }
}

// Draws on a new printer set up from the design, so page settings changed in the preview do not
// carry over to the file.
bool ReportPreview::SavePdf(const std::string& pdfFile) {
  return WritePdf(services_, design_, grid_, pdfFile);
}

}  // namespace lis::ui
