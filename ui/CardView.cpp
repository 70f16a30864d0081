/*
 * Shows the fields of a grid model's current row as pairs of labels. Both constructors end in
 * Follow, which ties Refresh to the table model's signals, and each signal makes every row look
 * its field up again through ValueOf. The vector rows_ holds the order of the card and Relayout
 * turns it into label positions, so a change of order needs a Relayout, while a new field or
 * caption only needs new label text.
 */
#include "ui/CardView.h"

#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <utility>

#include "ui/GridView.h"

namespace lis::ui {
namespace {

// Component and field names match whatever their letter case, as the
// datasets' field names do.
bool SameName(const std::string& a, const std::string& b) {
  // Folds ASCII letters only; bytes of multi-byte characters must match exactly.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

CardView::CardView(GridModel& grid, std::string name, QWidget* parent)
    : QFrame(parent), model_(new GridTableModel(grid, this)), name_(std::move(name)) {
  Follow();
}

CardView::CardView(GridTableModel& model, std::string name, QWidget* parent)
    : QFrame(parent), model_(&model), name_(std::move(name)) {
  Follow();
  // The QPointer is already null when destroyed is emitted, so this Refresh blanks the values.
  connect(model_, &QObject::destroyed, this, &CardView::Refresh);
}

void CardView::Follow() {
  setObjectName(QString::fromStdString(name_));
  setFrameShape(QFrame::StyledPanel);
  Relayout();
  // A reset also tells the current row; an edit in a grid of the same table
  // model changes a value.
  connect(model_, &GridTableModel::currentRowChanged, this, &CardView::Refresh);
  connect(model_, &QAbstractItemModel::dataChanged, this, &CardView::Refresh);
}

int CardView::addRow(const std::string& name, const std::string& field,
                     const std::string& caption) {
  Row row;
  row.name = name;
  row.field = field;
  row.caption = caption;
  row.captionLabel = new QLabel(QString::fromStdString(caption), this);
  row.valueLabel = new QLabel(this);
  row.valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row.valueLabel->setObjectName(QString::fromStdString(name));
  row.valueLabel->setText(ValueOf(row));
  rows_.push_back(std::move(row));
  Relayout();
  return rowCount() - 1;
}

int CardView::rowIndex(const std::string& name) const {
  for (int i = 0; i < rowCount(); ++i)
    if (SameName(At(i).name, name)) return i;
  return -1;
}

QString CardView::rowValue(int row) const { return At(row).valueLabel->text(); }

void CardView::setRowField(int row, const std::string& field) {
  // A position out of range throws from at(); a negative one becomes a huge size_t and throws too.
  Row& target = rows_.at(static_cast<size_t>(row));
  target.field = field;
  target.valueLabel->setText(ValueOf(target));
}

void CardView::setRowCaption(int row, const std::string& caption) {
  Row& target = rows_.at(static_cast<size_t>(row));
  target.caption = caption;
  target.captionLabel->setText(QString::fromStdString(caption));
}

void CardView::moveRow(int from, int to) {
  if (from < 0 || from >= rowCount() || to < 0 || to >= rowCount() || from == to) return;
  // The position counts in the finished list: with A B C D, moving 0 to 2 erases A, leaving B C D,
  // and inserts it at 2, giving B C A D.
  Row moved = std::move(rows_[static_cast<size_t>(from)]);
  rows_.erase(rows_.begin() + from);
  rows_.insert(rows_.begin() + to, std::move(moved));
  Relayout();
}

void CardView::Relayout() {
  // A new grid in row order; the labels stay the view's children.
  delete layout();
  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(1, 1);
  for (int i = 0; i < rowCount(); ++i) {
    grid->addWidget(At(i).captionLabel, i, 0);
    grid->addWidget(At(i).valueLabel, i, 1);
  }
  // The empty row below the last one takes the spare height and keeps the card's rows at the top.
  grid->setRowStretch(rowCount(), 1);
}

void CardView::Refresh() {
  for (Row& row : rows_) row.valueLabel->setText(ValueOf(row));
}

QString CardView::ValueOf(const Row& row) const {
  if (!model_) return {};
  const int current = model_->grid().CurrentRow();
  if (current < 0 || current >= model_->rowCount()) return {};
  // The first column whose field matches wins.
  for (int column = 0; column < model_->columnCount(); ++column)
    if (SameName(model_->column(column).field, row.field))
      return model_->index(current, column).data().toString();
  return {};
}

}  // namespace lis::ui
