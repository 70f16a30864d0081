/*
 * Adapts a GridModel to Qt's table views and keeps the current row the same on both sides.
 * GridTableModel registers as the grid model's observer and turns its notices into Qt signals;
 * cells are read from the grid model on demand, while columns, titles and the row count are copies
 * renewed by a reset. GridView passes the user's row changes down to the grid model and shows the
 * row it reports back, with syncing_ breaking the circle. It also remembers a width for every
 * column, so that hidden ones keep theirs for a saved layout.
 */
#include "ui/GridView.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>

namespace lis::ui {
namespace {

Qt::Alignment ToQtAlignment(ColumnAlign align) {
  switch (align) {
    case ColumnAlign::Left:
      return Qt::AlignLeft | Qt::AlignVCenter;
    case ColumnAlign::Right:
      return Qt::AlignRight | Qt::AlignVCenter;
    case ColumnAlign::Centre:
      break;
  }
  // Reached for Centre, and for a value outside the enum.
  return Qt::AlignCenter;
}

}  // namespace

GridTableModel::GridTableModel(GridModel& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {
  ReadColumns();
  // A copy, because Qt expects the row count to change only between beginResetModel and
  // endResetModel.
  rows_ = grid_.RowCount();
  grid_.SetObserver(this);
}

// The grid model must still exist here, so it has to outlive this object.
GridTableModel::~GridTableModel() { grid_.SetObserver(nullptr); }

void GridTableModel::ReadColumns() {
  const int count = grid_.ColumnCount();
  std::vector<GridColumn> columns;
  for (int i = 0; i < count; ++i) columns.push_back(grid_.Column(i));
  // Titles a layout gave stay while the design keeps its columns.
  if (titles_.size() != columns.size()) {
    titles_.clear();
    for (const GridColumn& column : columns)
      titles_.push_back(QString::fromStdString(column.title));
  }
  columns_ = std::move(columns);
}

void GridTableModel::setTitle(int column, const QString& title) {
  if (column < 0 || column >= columnCount()) return;
  titles_[static_cast<size_t>(column)] = title;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

QString GridTableModel::title(int column) const {
  if (column < 0 || column >= columnCount()) return {};
  return titles_[static_cast<size_t>(column)];
}

int GridTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int GridTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const GridColumn& design = column(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // The grid model may already have fewer rows than the copied count while its reset has yet
      // to arrive; such a row reads as empty text.
      if (index.row() >= grid_.RowCount()) return QString();
      return QString::fromStdString(grid_.Cell(index.row(), index.column()));
    case Qt::ForegroundRole:
      // A negative colour means the design sets none, and the view's own text colour stays.
      if (design.textColor >= 0) return QColor(static_cast<QRgb>(design.textColor));
      return {};
    case Qt::FontRole:
      if (design.bold) {
        // Only the weight is set: the rest resolves against the view's font.
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    default:
      return {};
  }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
    return QAbstractTableModel::headerData(section, orientation, role);
  if (role == Qt::DisplayRole) return title(section);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(ToQtAlignment(column(section).titleAlign));
  return {};
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (index.isValid() && column(index.column()).editable) flags |= Qt::ItemIsEditable;
  return flags;
}

bool GridTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid) ||
      !column(index.column()).editable)
    return false;
  // A refused value returns false before any signal. After an accepted one, dataChanged also
  // refreshes a card that shares this table model.
  if (!grid_.SetCell(index.row(), index.column(), value.toString().toStdString())) return false;
  // The grid model may have reset already; then the index is gone.
  if (checkIndex(index, CheckIndexOption::IndexIsValid)) emit dataChanged(index, index);
  return true;
}

void GridTableModel::GridReset() {
  beginResetModel();
  ReadColumns();
  rows_ = grid_.RowCount();
  endResetModel();
  // Sent after endResetModel, because listeners build indexes from the new rows and columns, and
  // the reset itself clears the view's current index.
  emit currentRowChanged(grid_.CurrentRow());
}

void GridTableModel::CurrentRowChanged() { emit currentRowChanged(grid_.CurrentRow()); }

GridView::GridView(GridModel& grid, QWidget* parent)
    : QTableView(parent), model_(new GridTableModel(grid, this)) {
  // Setting the model also gives the view its selection model, so this comes before the connection
  // to selectionModel() below.
  setModel(model_);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  // Columns as narrow as the design or a saved layout says, not the style's
  // minimum.
  horizontalHeader()->setMinimumSectionSize(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  bool editable = false;
  for (int i = 0; i < model_->columnCount(); ++i) editable = editable || model_->column(i).editable;
  // With one editable column the selection works on single cells, so the user can reach that cell;
  // otherwise whole rows are selected.
  if (editable) {
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  } else {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
  ApplyDesign();
  connect(model_, &GridTableModel::currentRowChanged, this, &GridView::ShowCurrentRow);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            // Passes on only a move to another row made in the view. A move ShowCurrentRow is
            // making, a cleared index and a step sideways within the row all stop here.
            if (syncing_ || !current.isValid() || current.row() == this->grid().CurrentRow())
              return;
            this->grid().SetCurrentRow(current.row());
          });
  ShowCurrentRow(grid.CurrentRow());
}

void GridView::ApplyDesign() {
  const int count = model_->columnCount();
  widths_.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    const GridColumn& column = model_->column(i);
    // A width of 0 or less in the design means the header's default width.
    const int width = column.width > 0 ? column.width : horizontalHeader()->defaultSectionSize();
    widths_[static_cast<size_t>(i)] = width;
    setColumnWidth(i, width);
    setColumnHidden(i, !column.visible);
  }
  // The row height is the font's height and 6 pixels: a font 15 high gives rows of 21.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

void GridView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // Rows as high as the cells' font needs.
  if (event->type() == QEvent::FontChange)
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

// Qt reports 0 as the width of a hidden column, so the remembered one is given instead.
int GridView::layoutWidth(int column) const {
  if (column < 0 || column >= static_cast<int>(widths_.size())) return 0;
  return isColumnHidden(column) ? widths_[static_cast<size_t>(column)] : columnWidth(column);
}

void GridView::setLayoutWidth(int column, int width) {
  if (column < 0 || column >= static_cast<int>(widths_.size()) || width < 0) return;
  widths_[static_cast<size_t>(column)] = width;
  // For a hidden column the width is only remembered; setLayoutHidden applies it when the column
  // is shown.
  if (!isColumnHidden(column)) setColumnWidth(column, width);
}

void GridView::setLayoutHidden(int column, bool hidden) {
  if (column < 0 || column >= static_cast<int>(widths_.size())) return;
  if (hidden == isColumnHidden(column)) return;
  // The width must be taken before hiding and set again after showing. A column 80 wide that is
  // hidden, given 120 by setLayoutWidth and shown again comes back with 120.
  if (hidden) widths_[static_cast<size_t>(column)] = columnWidth(column);
  setColumnHidden(column, hidden);
  if (!hidden) setColumnWidth(column, widths_[static_cast<size_t>(column)]);
}

// Writes an open editor's text to the model as if the user had finished the cell, and does nothing
// when no edit is open. NoHint closes the editor without opening the next cell.
void GridView::commitPendingEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void GridView::ShowCurrentRow(int row) {
  // Selection changes made below would otherwise go back to the grid model as if the user had
  // moved.
  syncing_ = true;
  if (row < 0 || row >= model_->rowCount()) {
    selectionModel()->clear();
  } else {
    // Keeps the user's column and moves right past hidden ones: from column 0 with 0 and 1 hidden
    // it takes 2. The search ends at the last column, hidden or not.
    int column = currentIndex().isValid() ? currentIndex().column() : 0;
    while (column < model_->columnCount() - 1 && isColumnHidden(column)) ++column;
    const QModelIndex index = model_->index(row, column);
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    // Where whole rows are selected, the flag extends the selection from this one cell to its row.
    if (selectionBehavior() == QAbstractItemView::SelectRows) flags |= QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(index, flags);
    scrollTo(index);
  }
  syncing_ = false;
}

}  // namespace lis::ui
