#pragma once
// The grid and lookup models of the windows (platform/WindowViews.h) over
// datasets: what a toolkit's data-bound grid or lookup box reads and does,
// answered from a DataSet and its fields.
//
// Neither model owns its dataset; the dataset must outlive the model (a
// window declares its datasets before its grids). Every function of the
// model interfaces is kept from throwing: a dataset error gives the safe
// answer stated there ("" for a text, -1 for a row, false for a refusal).

#include <functional>
#include <string>
#include <vector>

#include "platform/WindowViews.h"
#include "platform/dataset/DataSet.h"

namespace lis {

// A grid over one dataset. Cells show the display text of the column's field
// (see Field::DisplayText; "" for null, and "" when the dataset has no field
// of the column's name, as happens while it is closed or before a lookup
// list exists). Edits of editable columns go into the dataset's edit buffer;
// the window posts them (its OK button), or a move to another row does.
class DataSetGrid : public GridModel, private DataSetObserver {
 public:
  // `afterScroll` runs after SetCurrentRow has moved the dataset to another
  // row: what the window does after a scroll of its dataset.
  DataSetGrid(DataSet& dataSet, std::string name, std::vector<GridColumn> columns,
              std::function<void()> afterScroll = {});
  ~DataSetGrid() override;
  DataSetGrid(const DataSetGrid&) = delete;
  DataSetGrid& operator=(const DataSetGrid&) = delete;

  std::string Name() const override { return name_; }
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  GridColumn Column(int column) const override;
  bool Active() const override;
  int RowCount() const override;
  std::string Cell(int row, int column) const override;
  int CurrentRow() const override;
  void SetCurrentRow(int row) override;
  // Refuses a column that is not editable or has no field, a row out of
  // range, a value the field does not take, and a text longer than the
  // column's maxLength in characters.
  bool SetCell(int row, int column, const std::string& text) override;
  void SetObserver(GridObserver* observer) override { observer_ = observer; }

  DataSet& dataSet() const { return *dataSet_; }

 private:
  void RowChanged(const DataSet& dataSet, int row) override;
  void DataReset(const DataSet& dataSet) override;
  void CursorMoved(const DataSet& dataSet) override;
  void DataSetDestroyed(const DataSet& dataSet) override;

  // The field a column shows; nullptr when the dataset lacks it or is gone.
  const Field* ColumnField(int column) const;

  DataSet* dataSet_;  // nullptr once the dataset is destroyed
  std::string name_;
  std::vector<GridColumn> columns_;
  std::function<void()> afterScroll_;
  GridObserver* observer_ = nullptr;
};

// A short-code lookup box's code table: a dataset whose `keyField` gives the
// chosen key, whose `listField` columns (names separated by ";") the list
// shows, and whose `shortCodeName` column is filtered, sorted and searched
// by the typed text.
class DataSetLookup : public LookupModel {
 public:
  DataSetLookup(DataSet& codes, std::string name, std::string keyField, std::string listField,
                std::string shortCodeName = "ShortCode");

  std::string Name() const override { return grid_.Name(); }
  int ColumnCount() const override { return grid_.ColumnCount(); }
  GridColumn Column(int column) const override { return grid_.Column(column); }
  bool Active() const override { return grid_.Active(); }
  int RowCount() const override { return grid_.RowCount(); }
  std::string Cell(int row, int column) const override { return grid_.Cell(row, column); }
  int CurrentRow() const override { return grid_.CurrentRow(); }
  void SetCurrentRow(int row) override { grid_.SetCurrentRow(row); }
  // The list is not edited.
  bool SetCell(int, int, const std::string&) override { return false; }
  void SetObserver(GridObserver* observer) override { grid_.SetObserver(observer); }

  // When the code table refuses the filter (it lacks the short-code column,
  // or is closed) the list stays unfiltered.
  void FilterByShortCode(const std::string& typed) override;
  void ClearFilter() override;
  std::string KeyText(int row) const override;
  // The first list field of the row whose key equals `key` (compared as the
  // record filter compares, so "1" finds 1), whatever the list's filter.
  std::string DisplayTextOfKey(const std::string& key) const override;

  const std::string& KeyField() const { return keyField_; }
  const std::string& ListField() const { return listField_; }
  const std::string& ShortCodeName() const { return shortCodeName_; }

 private:
  DataSet& codes_;
  std::string keyField_;
  std::string listField_;
  std::string shortCodeName_;
  DataSetGrid grid_;
};

}  // namespace lis
