#pragma once
// The card view of a window: the current row of a grid model as one card,
// one line per card row, the row's caption on the left and the value of its
// bound field on the right (read-only).

#include <QFrame>
#include <QPointer>
#include <string>
#include <vector>

#include "platform/WindowViews.h"

class QLabel;

namespace lis::ui {

class GridTableModel;

class CardView : public QFrame {
  Q_OBJECT

 public:
  // A card over `grid` alone: the view keeps a table model of its own, which
  // is the grid model's one observer while the view lives.
  CardView(GridModel& grid, std::string name, QWidget* parent = nullptr);
  // A card over the table model a grid view of the same dataset already has
  // (the grid view's tableModel()): the two follow the dataset together. The
  // card shows no values once that model is gone.
  CardView(GridTableModel& model, std::string name, QWidget* parent = nullptr);

  // The view's component name (for example "dbgDoctorAdviceView"); a
  // persisted card view's layout file is named by its window and this name.
  const std::string& name() const { return name_; }

  // Appends a card row: its component name (for example "dbrcname"), the
  // data field it shows and its caption. Returns its position.
  int addRow(const std::string& name, const std::string& field, const std::string& caption);
  int rowCount() const { return static_cast<int>(rows_.size()); }
  // The position of the row named `name` (letter case aside); -1 when none.
  int rowIndex(const std::string& name) const;
  const std::string& rowName(int row) const { return At(row).name; }
  const std::string& rowField(int row) const { return At(row).field; }
  const std::string& rowCaption(int row) const { return At(row).caption; }
  // What the row's value shows: the bound field of the current record; ""
  // without a current record or when the dataset has no such field.
  QString rowValue(int row) const;
  void setRowField(int row, const std::string& field);
  void setRowCaption(int row, const std::string& caption);
  // Moves the row at `from` to position `to`, the others keeping their order.
  void moveRow(int from, int to);

 private:
  struct Row {
    std::string name;
    std::string field;
    std::string caption;
    QLabel* captionLabel = nullptr;
    QLabel* valueLabel = nullptr;
  };

  void Follow();
  const Row& At(int row) const { return rows_.at(static_cast<size_t>(row)); }
  void Relayout();
  void Refresh();
  QString ValueOf(const Row& row) const;

  QPointer<GridTableModel> model_;
  std::string name_;
  std::vector<Row> rows_;
};

}  // namespace lis::ui
