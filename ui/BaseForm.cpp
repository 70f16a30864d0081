/*
 * Restores how a window's grids and card views were arranged when they are registered, and writes
 * the arrangement back when the window is destroyed. The form holds a list of layout objects, each
 * a thin adapter that works out the control's file and calls the matching load or save function.
 * The load functions read and check the layout before they touch the view, so a file turned down
 * leaves the design as it was. Files and settings are reached through WindowServices, which the
 * form keeps by reference and which must therefore outlive it. The font height is applied once, in
 * the constructor.
 */
#include "ui/BaseForm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

#include "ui/CardView.h"
#include "ui/GridView.h"
#include "ui/WindowStyle.h"

namespace lis::ui {
namespace {

constexpr const char* kColumnsSection = "Columns";
// Both bounds are exclusive, so the largest height used is 9999 in either direction.
constexpr int kMaxFontPixels = 10000;
// More rows than any card shows: a count beyond it is a damaged file.
constexpr int kMaxCardRows = 10000;

// An integer written in decimal with an optional sign, the whole text.
std::optional<int> ParseInt(const std::string& text) {
  // std::from_chars takes a minus sign but no plus, so one leading '+' is skipped by hand. "+14"
  // gives 14, while "14px" fails because the parse stops before the end, and a number too large
  // for int fails through the error code.
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+') return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::string ColumnSection(int column) { return "Column" + std::to_string(column); }

// One saved column of a layout file.
struct SavedColumn {
  // Values wait here until the whole file has passed its checks; only then is the grid changed.
  int column = 0;  // the design column it belongs to
  QString title;
  int width = 0;
  bool visible = true;
  int index = 0;
};

class GridLayout : public PersistedLayout {
 public:
  explicit GridLayout(GridView* view) : view_(view) {}

  // The result of LoadGridLayout is dropped on purpose: a first opening has no file yet, and that
  // is no error.
  void Load(WindowServices& services, const std::string& windowName) override {
    // Any failure leaves the design columns, without a message.
    if (view_) LoadGridLayout(services, LayoutFile(services, windowName, view_->name()), *view_);
  }

  void Save(WindowServices& services, const std::string& windowName) override {
    // A closed dataset saves nothing: its columns may not be the ones staff
    // arranged, and the previous file stays.
    if (!view_ || !view_->grid().Active()) return;
    const std::string name = view_->name();
    const std::string file = LayoutFile(services, windowName, name);
    if (!SaveGridLayout(services, file, *view_))
      services.AppendRunLog("保存DBGRID（ " + windowName + name + "）出错：无法写入文件 " + file);
  }

 private:
  // A QPointer turns null when the view is destroyed, so a view that goes before its window is
  // skipped instead of being reached through a dangling pointer.
  QPointer<GridView> view_;
};

class CardLayout : public PersistedLayout {
 public:
  explicit CardLayout(CardView* view) : view_(view) {}

  void Load(WindowServices& services, const std::string& windowName) override {
    if (!view_) return;
    const std::string error = LoadCardLayout(services, windowName, *view_);
    if (!error.empty())
      services.AppendRunLog(windowName + "窗体获取TcxGridDBCardView控件【" + view_->name() +
                            "】信息失败！ErrorInfo：" + error);
  }

  void Save(WindowServices& services, const std::string& windowName) override {
    if (!view_) return;
    const std::string error = SaveCardLayout(services, windowName, *view_);
    if (!error.empty())
      services.AppendRunLog(windowName + "窗体载入TcxGridDBCardView控件【" + view_->name() +
                            "】信息失败！ErrorInfo：" + error);
  }

 private:
  QPointer<CardView> view_;
};

std::string CardViewSection(const std::string& windowName, const CardView& view) {
  return windowName + "_" + view.name();
}

std::string CardRowKey(int row) { return "Row" + std::to_string(row); }

// Qt's comparison folds case beyond ASCII too, so two row names that differ only in case count as
// the same row.
bool SameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::string CardRowSection(const std::string& windowName, const std::string& viewName,
                           const std::string& row) {
  return windowName + "_" + viewName + "_" + row + ": TcxGridDBCardViewRow";
}

// Works in two stages: the row names are collected and checked first, then the view is changed. An
// error returned from the first stage therefore means an untouched view.
std::string LoadCardLayout(const WindowServices& services, const std::string& windowName,
                           CardView& view) {
  const std::string file = LayoutFile(services, windowName, view.name());
  const QFileInfo info(QString::fromStdString(file));
  // exists() follows links and is false for a link whose target is gone. Such a link is not taken
  // for a missing file; it goes on to the next check and is reported.
  if (!info.exists() && !info.isSymLink()) return {};
  if (!info.isFile() || !info.isReadable()) return "无法读取文件 " + file;
  const std::string section = CardViewSection(windowName, view);
  const std::optional<std::string> countText = services.ReadIniFile(file, section, "RowCount");
  if (!countText) return "文件 " + file + " 中没有 [" + section + "] RowCount";
  const std::optional<int> count = ParseInt(*countText);
  if (!count || *count < 0 || *count > kMaxCardRows)
    return "[" + section + "] RowCount=" + *countText + " 不是行数";
  std::vector<std::string> names;
  for (int n = 0; n < *count; ++n) {
    const std::string key = CardRowKey(n);
    const std::optional<std::string> name = services.ReadIniFile(file, section, key);
    if (!name || name->empty()) return "[" + section + "] 中没有 " + key;
    for (const std::string& before : names)
      if (SameName(before, *name)) return "[" + section + "] 中 " + *name + " 出现了两次";
    names.push_back(*name);
  }

  // The file's rows first, in its order; the design's others after them.
  for (int n = 0; n < *count; ++n) {
    const std::string& name = names[static_cast<size_t>(n)];
    // Rows 0 to n-1 are already in place and names do not repeat, so the row looked for stands at
    // n or below. With design rows A, B, C and a file listing C, A, the first step gives C, A, B
    // and the second leaves A at 1.
    int row = view.rowIndex(name);
    if (row < 0) row = view.addRow(name, {}, {});
    view.moveRow(row, n);
  }
  for (int row = 0; row < view.rowCount(); ++row) {
    const std::string rowSection = CardRowSection(windowName, view.name(), view.rowName(row));
    // A missing key and an empty value both end up as "", and both keep the text the row has.
    const std::string field = services.ReadIniFile(file, rowSection, "FileldName").value_or("");
    const std::string caption = services.ReadIniFile(file, rowSection, "CaptionName").value_or("");
    if (!field.empty()) view.setRowField(row, field);
    if (!caption.empty()) view.setRowCaption(row, caption);
  }
  return {};
}

// The old file is removed first so that rows saved earlier but gone from the view leave no
// sections behind. If it cannot be removed, nothing is written.
std::string SaveCardLayout(WindowServices& services, const std::string& windowName,
                           const CardView& view) {
  const std::string file = LayoutFile(services, windowName, view.name());
  const QString folder = QString::fromStdString(services.AppPath() + "Info");
  if (!QDir().mkpath(folder)) return "无法建立文件夹 " + folder.toStdString();
  QFile old(QString::fromStdString(file));
  const QFileInfo info(old);
  if ((info.exists() || info.isSymLink()) && !old.remove())
    return "无法删除旧文件 " + file + "：" + old.errorString().toStdString();

  const std::string refused = "无法写入文件 " + file;
  const std::string section = CardViewSection(windowName, view);
  for (int row = 0; row < view.rowCount(); ++row)
    if (!services.WriteIniFile(file, section, CardRowKey(row), view.rowName(row))) return refused;
  // Written after the row names: a save that broke off earlier leaves a file without a count,
  // which LoadCardLayout turns down as a whole.
  if (!services.WriteIniFile(file, section, "RowCount", std::to_string(view.rowCount())))
    return refused;
  for (int row = 0; row < view.rowCount(); ++row) {
    const std::string rowSection = CardRowSection(windowName, view.name(), view.rowName(row));
    if (!services.WriteIniFile(file, rowSection, "FileldName", view.rowField(row)) ||
        !services.WriteIniFile(file, rowSection, "CaptionName", view.rowCaption(row)))
      return refused;
  }
  return {};
}

// No separator is put between the host's folder and "Info", so AppPath must end with one.
// "D:\host\" with window "frmSerialNoOrder" and component "grid" gives
// "D:\host\Info\frmSerialNoOrdergrid".
std::string LayoutFile(const WindowServices& services, const std::string& windowName,
                       const std::string& component) {
  const std::string folder = services.AppPath();
  // The host's folder ends with the separator of its platform.
  const char separator = !folder.empty() && folder.back() == '\\' ? '\\' : '/';
  return folder + "Info" + separator + windowName + component;
}

bool LoadGridLayout(const WindowServices& services, const std::string& file, GridView& view) {
  const GridTableModel& model = view.tableModel();
  const int designCount = model.columnCount();
  auto read = [&](const std::string& section, const char* key) {
    return services.ReadIniFile(file, section, key);
  };
  const std::optional<std::string> countText = read(kColumnsSection, "Count");
  if (!countText) return false;
  const std::optional<int> count = ParseInt(*countText);
  if (!count || *count < 1 || *count > designCount) return false;

  // Marks design columns already claimed by a section. When two columns show the same field, the
  // first section with that field gets the first of them and the next section the second; a third
  // finds none and the file is turned down.
  std::vector<bool> taken(static_cast<size_t>(designCount), false);
  std::vector<SavedColumn> saved;
  for (int n = 0; n < *count; ++n) {
    const std::string section = ColumnSection(n);
    const auto field = read(section, "FieldName");
    const auto title = read(section, "Title");
    const auto width = read(section, "Width");
    const auto visible = read(section, "Visible");
    const auto index = read(section, "Index");
    if (!field || !title || !width || !visible || !index) return false;
    SavedColumn column;
    column.column = -1;
    for (int i = 0; i < designCount; ++i) {
      if (!taken[static_cast<size_t>(i)] && model.column(i).field == *field) {
        column.column = i;
        break;
      }
    }
    const std::optional<int> widthValue = ParseInt(*width);
    const std::optional<int> indexValue = ParseInt(*index);
    if (column.column < 0 || !widthValue || *widthValue < 0 || !indexValue || *indexValue < 0 ||
        (*visible != "0" && *visible != "1"))
      return false;
    taken[static_cast<size_t>(column.column)] = true;
    column.title = QString::fromStdString(*title);
    column.width = *widthValue;
    column.visible = *visible == "1";
    column.index = *indexValue;
    saved.push_back(std::move(column));
  }

  // From here on nothing can turn the file down, so the grid may be changed.
  for (const SavedColumn& column : saved) {
    view.tableModel().setTitle(column.column, column.title);
    view.setLayoutHidden(column.column, !column.visible);
    view.setLayoutWidth(column.column, column.width);
  }
  // Saved columns in their saved order, then the design's others.
  std::stable_sort(saved.begin(), saved.end(),
                   [](const SavedColumn& a, const SavedColumn& b) { return a.index < b.index; });
  // Becomes a full list of the design columns, each once. The saved Index values serve only for
  // sorting, so gaps in them do no harm, and equal ones keep the file's order.
  std::vector<int> order;
  for (const SavedColumn& column : saved) order.push_back(column.column);
  for (int i = 0; i < designCount; ++i)
    if (!taken[static_cast<size_t>(i)]) order.push_back(i);
  QHeaderView* header = view.horizontalHeader();
  // Fills positions from the left, so finished ones are not moved again. The visual index is asked
  // anew at each step because every move shifts other sections. For order 1, 2, 0 the header goes
  // from 0, 1, 2 to 1, 0, 2 and then to 1, 2, 0.
  for (int position = 0; position < designCount; ++position)
    header->moveSection(header->visualIndex(order[static_cast<size_t>(position)]), position);
  return true;
}

bool SaveGridLayout(WindowServices& services, const std::string& file, const GridView& view) {
  const GridTableModel& model = view.tableModel();
  const QHeaderView* header = view.horizontalHeader();
  const int count = model.columnCount();
  // Here i is the design (logical) column, not the place on screen; the place goes into Index
  // through visualIndex. The width comes from layoutWidth because a header reports size 0 for a
  // hidden section.
  for (int i = 0; i < count; ++i) {
    const std::string section = ColumnSection(i);
    const bool written =
        services.WriteIniFile(file, section, "FieldName", model.column(i).field) &&
        services.WriteIniFile(file, section, "Title", model.title(i).toStdString()) &&
        services.WriteIniFile(file, section, "Width", std::to_string(view.layoutWidth(i))) &&
        services.WriteIniFile(file, section, "Visible", view.isColumnHidden(i) ? "0" : "1") &&
        services.WriteIniFile(file, section, "Index", std::to_string(header->visualIndex(i)));
    if (!written) return false;
  }
  return services.WriteIniFile(file, kColumnsSection, "Count", std::to_string(count));
}

BaseForm::BaseForm(WindowServices& services, std::string windowName, QWidget* parent)
    : QDialog(parent), services_(services), windowName_(std::move(windowName)) {
  setObjectName(QString::fromStdString(windowName_));
  setWindowTitle(QStringLiteral("frmBase"));
  ApplyFontHeight();
}

// Runs before the QWidget base deletes the child widgets, so views owned through the parent are
// still there to be saved. Views that are members of a derived window are already gone, and their
// QPointer is null. An exception leaving Save would end the program, as destructors are noexcept.
BaseForm::~BaseForm() {
  for (const std::unique_ptr<PersistedLayout>& layout : layouts_)
    layout->Save(services_, windowName_);
}

void BaseForm::ApplyFontHeight() {
  QFont font = DesignFont(14);
  const std::string text = services_.ReadSetting("LocalConfig", "FontHeight", "-14");
  if (const std::optional<int> height = ParseInt(text)) {
    // A negative height counts the characters' pixels, a positive one the
    // line's; both become the font's pixel size here. 0 keeps the design's,
    // and so do heights no screen shows (Qt would refuse or overflow them).
    if (*height != 0 && *height > -kMaxFontPixels && *height < kMaxFontPixels)
      font.setPixelSize(std::abs(*height));
    // Written back in plain form even when the height was not used for the font: "+014" becomes
    // "14", and 0 stays "0".
    services_.WriteSetting("LocalConfig", "FontHeight", std::to_string(*height));
  }
  setFont(font);
}

void BaseForm::persistGrid(GridView* view) {
  if (view) persist(std::make_unique<GridLayout>(view));
}

void BaseForm::persistCardView(CardView* view) {
  if (view) persist(std::make_unique<CardLayout>(view));
}

// Loads at once, so the control must already have its design columns or rows when it is
// registered. The form then owns the layout until its destructor has saved it.
void BaseForm::persist(std::unique_ptr<PersistedLayout> layout) {
  if (!layout) return;
  layout->Load(services_, windowName_);
  layouts_.push_back(std::move(layout));
}

}  // namespace lis::ui
