#pragma once
// A grid of a window: a Qt table model over a lis::GridModel and the table
// view that shows it the way the window's design says.

#include <QAbstractTableModel>
#include <QTableView>
#include <vector>

#include "platform/WindowViews.h"

namespace lis::ui {

// The rows and cells of a GridModel for Qt's views. The grid model tells it of
// every change (it is the model's one observer while it lives) and the table
// model resets: views read everything again. Header titles are the design
// columns' unless a loaded layout gave others.
class GridTableModel : public QAbstractTableModel, private GridObserver {
  Q_OBJECT

 public:
  explicit GridTableModel(GridModel& grid, QObject* parent = nullptr);
  ~GridTableModel() override;

  GridModel& grid() const { return grid_; }
  // The design column `column` as the grid model gave it at the last reset.
  const GridColumn& column(int column) const { return columns_[static_cast<size_t>(column)]; }
  // The header title of `column` from now on (a layout file's).
  void setTitle(int column, const QString& title);
  QString title(int column) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  // The grid model's current row moved (also after a reset).
  void currentRowChanged(int row);

 private:
  void GridReset() override;
  void CurrentRowChanged() override;
  void ReadColumns();

  GridModel& grid_;
  std::vector<GridColumn> columns_;
  std::vector<QString> titles_;
  int rows_ = 0;
};

// A table view over one grid model: one row is current and selected (the
// grid model's current row, moved both ways), hidden design columns hidden,
// design widths, cells read-only except the design's editable columns. Grids
// without an editable column select whole rows.
class GridView : public QTableView {
  Q_OBJECT

 public:
  explicit GridView(GridModel& grid, QWidget* parent = nullptr);

  GridTableModel& tableModel() const { return *model_; }
  GridModel& grid() const { return model_->grid(); }
  // The component name of the grid (the grid model's).
  std::string name() const { return model_->grid().Name(); }

  // A column's width as a layout keeps it: its own for a hidden column too.
  int layoutWidth(int column) const;
  void setLayoutWidth(int column, int width);
  void setLayoutHidden(int column, bool hidden);

  // Hands a cell being edited to the grid model and closes its editor.
  void commitPendingEdit();
  bool isEditing() const { return state() == QAbstractItemView::EditingState; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ShowCurrentRow(int row);
  void ApplyDesign();

  GridTableModel* model_;
  std::vector<int> widths_;
  bool syncing_ = false;
};

}  // namespace lis::ui
