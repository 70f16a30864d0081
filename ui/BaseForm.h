#pragma once
// The common window of the library's larger windows: its font height comes
// from the local settings, and the layouts of its persisted grids are kept
// from one opening of the window to the next.

#include <QDialog>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "platform/WindowViews.h"

namespace lis::ui {

class CardView;
class GridView;

// One control of a window whose layout outlives the window: loaded when it is
// registered, saved when the window is destroyed. Column-list grids are one
// kind (below); other kinds of view plug in here with their own file format
// and log lines.
class PersistedLayout {
 public:
  virtual ~PersistedLayout() = default;
  // Loads the layout of window `windowName` from its file. A missing or
  // unusable file leaves the control as designed.
  virtual void Load(WindowServices& services, const std::string& windowName) = 0;
  // Saves the layout into its file; a failure is a run-log line.
  virtual void Save(WindowServices& services, const std::string& windowName) = 0;
};

// The layout file of control `component` of window `windowName`: the folder
// "Info" in the host's folder, the two names joined as the file name.
std::string LayoutFile(const WindowServices& services, const std::string& windowName,
                       const std::string& component);

// The layout file of a column-list grid is an INI-format file:
//   [Columns]   Count=<number of columns saved>
//   [Column<n>] FieldName, Title, Width (pixels), Visible (1 or 0),
//               Index (the column's position on screen, 0 the leftmost)
// for n = 0 .. Count-1, one section per design column in design order.
// Count is written last: a first save that broke off leaves no file to read.
// A file is used only as a whole: a missing key, a field the grid does not have (or
// has once only), or a number that does not read is a file ignored. Design
// columns the file lacks keep their design and stand after the saved ones.
bool LoadGridLayout(const WindowServices& services, const std::string& file, GridView& view);
// Writes the layout of `view` into `file`; false when a write is refused.
bool SaveGridLayout(WindowServices& services, const std::string& file, const GridView& view);

// The layout file of a card view is an INI-format file:
//   [<window>_<view>]  RowCount, and Row<n> = the component name of the view's
//                      row n (n = 0 .. RowCount-1, top to bottom);
//   [<window>_<view>_<row>: TcxGridDBCardViewRow], one per row:
//                      FileldName (the row's field), CaptionName (its caption).
// Loading: rows the file lists stand first, in its order (rows it names that
// the view lacks are made); then each row of the view takes a non-empty
// FileldName and CaptionName of its section. The layout section must be whole
// (a count that reads, a name for every row, no name twice), else nothing is
// changed. Returns "" when the file was used or is missing, else what is wrong
// with it.
std::string LoadCardLayout(const WindowServices& services, const std::string& windowName,
                           CardView& view);
// Writes the file afresh (the folder made when missing, the old file removed
// first). Returns "" when written, else why not.
std::string SaveCardLayout(WindowServices& services, const std::string& windowName,
                           const CardView& view);
// The section of card row `row` in the layout file.
std::string CardRowSection(const std::string& windowName, const std::string& viewName,
                           const std::string& row);

class BaseForm : public QDialog {
  Q_OBJECT

 public:
  // `windowName` is the window's component name (for example
  // "frmSerialNoOrder"); it names the layout files. Reads the font height
  // from the local settings ("LocalConfig", "FontHeight", by default "-14"):
  // an integer becomes the window font's height in pixels (-14 and 14 both
  // 14-pixel characters) and is written back; any other text leaves the
  // design font and is not rewritten.
  BaseForm(WindowServices& services, std::string windowName, QWidget* parent = nullptr);
  // Saves the persisted layouts.
  ~BaseForm() override;

  const std::string& windowName() const { return windowName_; }
  WindowServices& services() const { return services_; }

  // Keeps the layout of `view` (a grid of this window) from one opening to
  // the next: loaded now, saved when the window is destroyed, and then only
  // while the grid's dataset is open (else the previous file stays).
  void persistGrid(GridView* view);
  // The same for a card view of this window, saved whatever the state of its
  // dataset. A failing load or save is one run-log line; the window goes on.
  void persistCardView(CardView* view);
  // The same for any other kind of persisted control.
  void persist(std::unique_ptr<PersistedLayout> layout);

 private:
  void ApplyFontHeight();

  WindowServices& services_;
  std::string windowName_;
  std::vector<std::unique_ptr<PersistedLayout>> layouts_;
};

}  // namespace lis::ui
