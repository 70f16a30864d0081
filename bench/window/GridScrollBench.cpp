// Scrolling a window's grid through 10 000 rows, top to bottom, under Qt's
// offscreen platform: each step moves the scroll bar by three rows, as a
// notch of a mouse wheel does, and lets the view paint what it exposed.
//
//   BM_GridScroll/PlainTableView   the baseline: a plain QTableView over a
//                                  model that hands out ready QStrings (rows
//                                  as high as the GridView's, no row header)
//   BM_GridScroll/GridViewMemory   the windows' GridView over a grid model of
//                                  texts in memory (the adapter's own cost)
//   BM_GridScroll/GridViewDataSet  the GridView over a DataSetGrid of a
//                                  10 000-row dataset, as the result window
//                                  shows its sample list
//
// Counter `cells_per_step`: the cells the view asked its model for per step;
// it stays near one row's columns, whatever the number of rows.

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "platform/WindowViews.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetViews.h"
#include "ui/GridView.h"

namespace {

constexpr int kRows = 10'000;
constexpr int kColumns = 8;
constexpr int kRowsPerStep = 3;

QApplication& App() {
  static int argc = 1;
  static char name[] = "grid_bench";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *app;
}

std::string CellText(int row, int column) {
  return "R" + std::to_string(row) + "C" + std::to_string(column) + " 样本";
}

// The baseline's model: every cell a QString made before.
class PlainModel : public QAbstractTableModel {
 public:
  PlainModel() {
    cells_.reserve(static_cast<std::size_t>(kRows) * kColumns);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) cells_.push_back(QString::fromStdString(CellText(r, c)));
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : kRows;
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : kColumns;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    ++reads;
    return cells_[static_cast<std::size_t>(index.row() * kColumns + index.column())];
  }
  mutable long reads = 0;

 private:
  std::vector<QString> cells_;
};

std::vector<lis::GridColumn> Columns() {
  std::vector<lis::GridColumn> columns;
  for (int c = 0; c < kColumns; ++c)
    columns.push_back({.field = "F" + std::to_string(c), .title = "列" + std::to_string(c)});
  return columns;
}

// A grid model of texts in memory that counts the cells read.
class MemoryGrid : public lis::GridModel {
 public:
  MemoryGrid() {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) cells_.push_back(CellText(r, c));
  }
  std::string Name() const override { return "dbgSampleView"; }
  int ColumnCount() const override { return kColumns; }
  lis::GridColumn Column(int column) const override {
    return Columns()[static_cast<std::size_t>(column)];
  }
  bool Active() const override { return true; }
  int RowCount() const override { return kRows; }
  std::string Cell(int row, int column) const override {
    ++reads;
    return cells_[static_cast<std::size_t>(row * kColumns + column)];
  }
  int CurrentRow() const override { return current_; }
  void SetCurrentRow(int row) override { current_ = row; }
  bool SetCell(int, int, const std::string&) override { return false; }
  void SetObserver(lis::GridObserver*) override {}
  mutable long reads = 0;

 private:
  std::vector<std::string> cells_;
  int current_ = 0;
};

// A DataSetGrid over a dataset of 10 000 rows, counting the cells read.
class CountedDataSetGrid : public lis::DataSetGrid {
 public:
  using lis::DataSetGrid::DataSetGrid;
  std::string Cell(int row, int column) const override {
    ++reads;
    return lis::DataSetGrid::Cell(row, column);
  }
  mutable long reads = 0;
};

void FillDataSet(lis::DataSet& dataSet) {
  for (int c = 0; c < kColumns; ++c) {
    lis::FieldDef def;
    def.name = "F" + std::to_string(c);
    def.type = c == 0 ? lis::db::FieldType::Integer : lis::db::FieldType::Text;
    def.size = 40;
    dataSet.AddField(std::move(def));
  }
  dataSet.CreateDataSet();
  std::vector<lis::Variant> values(kColumns);
  for (int r = 0; r < kRows; ++r) {
    values[0] = lis::Variant(static_cast<long long>(r));
    for (int c = 1; c < kColumns; ++c)
      values[static_cast<std::size_t>(c)] = lis::Variant(CellText(r, c));
    dataSet.AppendRecord(values);
  }
  dataSet.First();
}

// Scrolls the shown `view` from the top to the bottom, kRowsPerStep rows a
// step. Returns the steps.
long ScrollThrough(QTableView& view) {
  QScrollBar* bar = view.verticalScrollBar();
  long steps = 0;
  for (int v = bar->minimum(); v <= bar->maximum(); v += kRowsPerStep, ++steps) {
    bar->setValue(v);
    QApplication::processEvents();
  }
  return steps;
}

template <typename Reads>
void Scroll(benchmark::State& state, QTableView& view, Reads reads) {
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();
  if (view.verticalScrollBar()->maximum() <= 0) state.SkipWithError("the view does not scroll");
  long steps = 0;
  const long before = reads();
  for (auto _ : state) {
    state.PauseTiming();
    view.verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    state.ResumeTiming();
    steps += ScrollThrough(view);
  }
  state.counters["rows"] = kRows;
  state.counters["steps"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
  state.counters["cells_per_step"] =
      steps > 0 ? static_cast<double>(reads() - before) / static_cast<double>(steps) : 0;
}

void BM_GridScrollPlainTableView(benchmark::State& state) {
  App();
  PlainModel model;
  QTableView view;
  view.setModel(&model);
  // The same rows on screen as the GridView's: no row header, rows as high.
  view.verticalHeader()->hide();
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
  Scroll(state, view, [&] { return model.reads; });
}
BENCHMARK(BM_GridScrollPlainTableView)->Unit(benchmark::kMillisecond);

void BM_GridScrollGridViewMemory(benchmark::State& state) {
  App();
  MemoryGrid grid;
  lis::ui::GridView view(grid);
  Scroll(state, view, [&] { return grid.reads; });
}
BENCHMARK(BM_GridScrollGridViewMemory)->Unit(benchmark::kMillisecond);

void BM_GridScrollGridViewDataSet(benchmark::State& state) {
  App();
  lis::DataSet dataSet("adsSample");
  FillDataSet(dataSet);
  CountedDataSetGrid grid(dataSet, "dbgSampleView", Columns());
  lis::ui::GridView view(grid);
  Scroll(state, view, [&] { return grid.reads; });
}
BENCHMARK(BM_GridScrollGridViewDataSet)->Unit(benchmark::kMillisecond);

}  // namespace
