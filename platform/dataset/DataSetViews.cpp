/*
 * Presents a dataset as a grid of text cells and as a short-code lookup list. The grid answers
 * reads straight from the dataset, turns its 1-based record numbers into 0-based rows, and passes
 * dataset events on to its own observer. The lookup holds such a grid over the same dataset, so a
 * filter set there changes the rows the grid reports. Model calls that reach the dataset catch its
 * exceptions and give an empty or refusing answer.
 */
#include "platform/dataset/DataSetViews.h"

#include <cstddef>
#include <exception>
#include <string_view>

namespace lis {
namespace {

// Characters of a UTF-8 text (bytes that do not continue a character).
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// What Field::DisplayText shows, for a row that need not be the current one.
std::string DisplayTextAt(const DataSet& dataSet, int row, const Field& field) {
  // Read by row and field index, so painting a cell does not move the dataset's cursor.
  const Variant value = dataSet.ValueAtRow(row, field.Index());
  if (value.IsNull()) return {};
  if (value.type() == Variant::Type::DateTime && !field.Def().displayFormat.empty())
    return value.GetDateTime().Format(field.Def().displayFormat);
  return value.AsText();
}

// Every field name of a ";"-separated list, blanks around each dropped.
std::vector<std::string> FieldNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // "<=" lets the last name, which has no ";" after it, through, and start = end + 1 then ends the
  // loop. "A; B;" gives "A" and "B"; an empty list gives no names.
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string_view part(list.data() + start, end - start);
    while (!part.empty() && static_cast<unsigned char>(part.front()) <= ' ') part.remove_prefix(1);
    while (!part.empty() && static_cast<unsigned char>(part.back()) <= ' ') part.remove_suffix(1);
    if (!part.empty()) names.emplace_back(part);
    start = end + 1;
  }
  return names;
}

std::vector<GridColumn> ListColumns(const std::string& listField) {
  std::vector<GridColumn> columns;
  for (std::string& name : FieldNames(listField)) {
    // Only the field name is set; the other column settings keep their defaults.
    GridColumn column;
    column.field = std::move(name);
    columns.push_back(std::move(column));
  }
  return columns;
}

// A text filter literal: in single quotes, every quote inside doubled.
std::string FilterLiteralBody(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // O'Brien becomes O''Brien, which the filter's text scanner turns back into one quote.
    // Undoubled, the quote would end the literal early.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

}  // namespace

// ---- DataSetGrid ------------------------------------------------------------

DataSetGrid::DataSetGrid(DataSet& dataSet, std::string name, std::vector<GridColumn> columns,
                         std::function<void()> afterScroll)
    : dataSet_(&dataSet),
      name_(std::move(name)),
      columns_(std::move(columns)),
      afterScroll_(std::move(afterScroll)) {
  dataSet_->AddObserver(this);
}

DataSetGrid::~DataSetGrid() {
  // The pointer is null when the dataset went first (see DataSetDestroyed); there is then nothing
  // to unregister from.
  if (dataSet_) dataSet_->RemoveObserver(this);
}

GridColumn DataSetGrid::Column(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  return columns_[static_cast<std::size_t>(column)];
}

bool DataSetGrid::Active() const { return dataSet_ && dataSet_->Active(); }

int DataSetGrid::RowCount() const { return Active() ? dataSet_->RecordCount() : 0; }

const Field* DataSetGrid::ColumnField(int column) const {
  if (!dataSet_ || column < 0 || column >= ColumnCount()) return nullptr;
  return dataSet_->FindField(columns_[static_cast<std::size_t>(column)].field);
}

std::string DataSetGrid::Cell(int row, int column) const {
  try {
    const Field* field = ColumnField(column);
    // RowCount is 0 while the dataset is closed, so this test also keeps a closed dataset from
    // being read.
    if (!field || row < 0 || row >= RowCount()) return {};
    return DisplayTextAt(*dataSet_, row, *field);
  } catch (const std::exception&) {
    return {};
  }
}

int DataSetGrid::CurrentRow() const {
  if (!Active()) return -1;
  return dataSet_->RecNo() - 1;
}

void DataSetGrid::SetCurrentRow(int row) {
  try {
    // Staying on the same row returns early, so afterScroll_ runs only for a real move.
    if (row < 0 || row >= RowCount() || row == CurrentRow()) return;
    dataSet_->SetRecNo(row + 1);
    if (afterScroll_) afterScroll_();
  } catch (const std::exception&) {
    // A pending edit that cannot be posted keeps the dataset where it was.
  }
}

// Checks everything that needs no dataset change first, then moves to the row, opens an edit if
// none is open, and sets the value. Success leaves the dataset in edit state with the value
// unposted.
bool DataSetGrid::SetCell(int row, int column, const std::string& text) {
  try {
    const Field* found = ColumnField(column);
    if (!found || !columns_[static_cast<std::size_t>(column)].editable) return false;
    if (found->Kind() != FieldKind::Data || row < 0 || row >= RowCount()) return false;
    const int maxLength = columns_[static_cast<std::size_t>(column)].maxLength;
    // A maxLength of 0 means no limit. The count is in characters, so "é" uses one place although
    // it has two bytes.
    if (maxLength > 0 && CharacterCount(text) > static_cast<std::size_t>(maxLength)) return false;
    Field& field = dataSet_->Fields(found->Index());
    SetCurrentRow(row);
    // SetCurrentRow swallows a refused move, so the row is checked again; without this the text
    // would go into another record.
    if (CurrentRow() != row) return false;
    const bool started = dataSet_->State() == DataSetState::Browse;
    if (started) dataSet_->Edit();
    try {
      field.SetValue(Variant(text));
    } catch (const DataSetError&) {
      // Cancel only an edit this call opened and that changed nothing; an edit already under way
      // keeps its other values.
      if (started && !dataSet_->Modified()) dataSet_->Cancel();
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void DataSetGrid::RowChanged(const DataSet&, int) {
  // One changed row is reported as a full reset; the row number is not passed on.
  if (observer_) observer_->GridReset();
}

void DataSetGrid::DataReset(const DataSet&) {
  if (observer_) observer_->GridReset();
}

void DataSetGrid::CursorMoved(const DataSet&) {
  if (observer_) observer_->CurrentRowChanged();
}

void DataSetGrid::DataSetDestroyed(const DataSet&) {
  // Cleared before the observer is told, so an observer that reads the grid during GridReset finds
  // it inactive with no rows.
  dataSet_ = nullptr;
  if (observer_) observer_->GridReset();
}

// ---- DataSetLookup ----------------------------------------------------------

DataSetLookup::DataSetLookup(DataSet& codes, std::string name, std::string keyField,
                             std::string listField, std::string shortCodeName)
    : codes_(codes),
      keyField_(std::move(keyField)),
      listField_(std::move(listField)),
      shortCodeName_(std::move(shortCodeName)),
      grid_(codes, std::move(name), ListColumns(listField_)) {}

void DataSetLookup::FilterByShortCode(const std::string& typed) {
  try {
    if (!codes_.Active()) return;
    // The old filter goes off before the sort field and filter text change. An empty text stops
    // here, with the whole list shown and the cursor on the last record.
    codes_.SetFiltered(false);
    if (typed.empty()) {
      codes_.Last();
      return;
    }
    codes_.SetIndexFieldNames(shortCodeName_);
    // Typing "ab" gives: ShortCode like 'ab%', a prefix search when the column has its default
    // name.
    codes_.SetFilter(shortCodeName_ + " like '" + FilterLiteralBody(typed) + "%'");
    codes_.SetFiltered(true);
    LocateOptions options;
    options.caseInsensitive = true;
    codes_.Locate(shortCodeName_, {Variant(typed)}, options);
  } catch (const std::exception&) {
    // Refused (a short-code column the table lacks): the list stays as the
    // steps before the refusal left it, unfiltered.
  }
}

void DataSetLookup::ClearFilter() {
  try {
    if (codes_.Active()) codes_.SetFiltered(false);
  } catch (const std::exception&) {
    // Switching a filter off cannot fail on an open dataset.
  }
}

std::string DataSetLookup::KeyText(int row) const {
  try {
    const Field* key = codes_.FindField(keyField_);
    if (!key || row < 0 || row >= RowCount()) return {};
    // The plain text of the value, without the field's display format, as a key must be usable for
    // searching.
    return codes_.ValueAtRow(row, key->Index()).AsText();
  } catch (const std::exception&) {
    return {};
  }
}

std::string DataSetLookup::DisplayTextOfKey(const std::string& key) const {
  try {
    const std::vector<std::string> names = FieldNames(listField_);
    if (key.empty() || names.empty() || !codes_.Active()) return {};
    // Only the first list field is fetched: with "Name;City" the answer is the name.
    const Variant found = codes_.Lookup(keyField_, {Variant(key)}, names.front());
    return found.IsNull() ? std::string() : found.AsText();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace lis
