#include "ui/BaseForm.h"

#include <QHeaderView>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

#include "ui/GridView.h"
#include "ui/WindowStyle.h"

namespace lis::ui {
namespace {

constexpr const char* kColumnsSection = "Columns";
constexpr int kMaxFontPixels = 10000;

// An integer written in decimal with an optional sign, the whole text.
std::optional<int> ParseInt(const std::string& text) {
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
  int column = 0;  // the design column it belongs to
  QString title;
  int width = 0;
  bool visible = true;
  int index = 0;
};

class GridLayout : public PersistedLayout {
 public:
  explicit GridLayout(GridView* view) : view_(view) {}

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
  QPointer<GridView> view_;
};

}  // namespace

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

  for (const SavedColumn& column : saved) {
    view.tableModel().setTitle(column.column, column.title);
    view.setLayoutHidden(column.column, !column.visible);
    view.setLayoutWidth(column.column, column.width);
  }
  // Saved columns in their saved order, then the design's others.
  std::stable_sort(saved.begin(), saved.end(),
                   [](const SavedColumn& a, const SavedColumn& b) { return a.index < b.index; });
  std::vector<int> order;
  for (const SavedColumn& column : saved) order.push_back(column.column);
  for (int i = 0; i < designCount; ++i)
    if (!taken[static_cast<size_t>(i)]) order.push_back(i);
  QHeaderView* header = view.horizontalHeader();
  for (int position = 0; position < designCount; ++position)
    header->moveSection(header->visualIndex(order[static_cast<size_t>(position)]), position);
  return true;
}

bool SaveGridLayout(WindowServices& services, const std::string& file, const GridView& view) {
  const GridTableModel& model = view.tableModel();
  const QHeaderView* header = view.horizontalHeader();
  const int count = model.columnCount();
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
    services_.WriteSetting("LocalConfig", "FontHeight", std::to_string(*height));
  }
  setFont(font);
}

void BaseForm::persistGrid(GridView* view) {
  if (view) persist(std::make_unique<GridLayout>(view));
}

void BaseForm::persist(std::unique_ptr<PersistedLayout> layout) {
  if (!layout) return;
  layout->Load(services_, windowName_);
  layouts_.push_back(std::move(layout));
}

}  // namespace lis::ui
