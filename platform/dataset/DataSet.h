#pragma once
// The in-memory client dataset: typed fields, rows of Variant, a cursor, the
// record filter, sorting, locate, editing with states, copies from other
// datasets and from query results, and write-back of posted edits to one
// database table.
//
// A dataset is either detached (its rows live only in memory) or attached to
// a db::Connection, from which it read its rows at once. Attached datasets
// with an update table write every posted edit, append and delete to that
// table by its key; detached ones keep every change local.
//
// Values and comparisons (filter, sort, locate, lookup) follow one set of
// rules, documented in platform/dataset/ValueCompare.h: texts ignore
// trailing blanks and the case of ASCII letters (Locate ignores case only
// when asked), a number against a text compares
// numerically when the text is a number.
//
// Row numbers: RecNo counts from 1; every other row
// index of this interface (ValueAtRow, observer notifications) counts from 0
// in the order the dataset currently shows (filter and sort applied).
//
// Nothing here is thread-safe; a dataset belongs to one thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"
#include "platform/db/Connection.h"

namespace lis {

class DataSet;
class RecordView;

namespace dataset_internal {
class FilterProgram;
}

// Every failure of a dataset operation: a closed dataset, a missing field, a
// value that does not fit its field, a row that is not there any more.
class DataSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A filter text that does not parse or names a field the dataset lacks.
// position() is the 1-based character (not byte) position of the fault in
// text(); what() names both.
class FilterError : public DataSetError {
 public:
  FilterError(std::string text, int position, const std::string& message);
  const std::string& text() const { return text_; }
  int position() const { return position_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string text_;
  int position_;
  std::string reason_;
};

enum class FieldKind { Data, Lookup, Calculated };
enum class DataSetState { Inactive, Browse, Edit, Insert };

// A calculated field's value for one row; the view reads the row's other
// fields. Called whenever the value is read, so it must be cheap and must not
// change the dataset.
using CalcFunction = std::function<Variant(const RecordView&)>;

// What a lookup field shows: the `resultField` of the first row of `dataSet`
// whose `lookupKeyField` equals this row's `keyField` (compared as the filter
// compares, so 1 finds "1"). Null when the key is null, the lookup dataset is
// closed or no row matches. Every row of the lookup dataset counts, whatever
// filter it has, so names do not vanish while a lookup list is being searched.
// The lookup dataset is not owned and must outlive this dataset; results are
// cached until the lookup dataset's data changes.
struct LookupDef {
  std::string keyField{};
  const DataSet* dataSet = nullptr;
  std::string lookupKeyField{};
  std::string resultField{};
};

struct FieldDef {
  std::string name{};
  db::FieldType type = db::FieldType::Text;
  // Declared length of a text field. Kept for the windows and for callers
  // that need it; the dataset never cuts a text to it, so nothing is lost.
  int size = 0;
  bool required = false;  // Post refuses a null value
  FieldKind kind = FieldKind::Data;
  // Properties for the windows; the dataset applies only displayFormat, and
  // only to date-time fields (DisplayText).
  std::string displayLabel{};
  std::string displayFormat{};
  std::string editMask{};
  int displayWidth = 0;
  bool readOnly = false;  // a hint for editors; the dataset itself does not enforce it
  LookupDef lookup{};     // kind Lookup
  CalcFunction calc{};    // kind Calculated
};

// The data field definition of a result column: its name, type, size, and
// required when the column is declared NOT NULL.
FieldDef FieldDefFromColumn(const db::ColumnInfo& column);

// What a data field of `type` holds for the value `v` loaded into it: the
// value converted to the type where it converts without loss, else as it came.
Variant LoadedFieldValue(const Variant& v, db::FieldType type);

// The messages of the errors a dataset named `dataSetName` raises when a
// statement it opens returns no result set, and when it has no field `field`.
std::string NoResultSetMessage(const std::string& dataSetName, std::string_view sql);
std::string FieldNotFoundMessage(const std::string& dataSetName, std::string_view field);

// One field of a dataset. Reads and writes act on the dataset's current
// record: the edit buffer while editing or inserting, else the row under the
// cursor. With no current row (an empty dataset) reads give null. A Field
// belongs to its dataset; fields defined with AddField live as long as the
// dataset, fields made from query columns until the dataset is closed or
// reopened.
class Field {
 public:
  // Only a dataset makes fields (AddField, or from loaded columns).
  class MadeByDataSet {
    friend class DataSet;
    MadeByDataSet() = default;
  };
  Field(MadeByDataSet, DataSet& owner, FieldDef&& def, int index, bool persistent)
      : owner_(&owner), def_(std::move(def)), index_(index), persistent_(persistent) {}
  // A field made from a result column, named `name`: the definition
  // FieldDefFromColumn gives, made in place.
  Field(MadeByDataSet, DataSet& owner, const db::ColumnInfo& column, std::string name, int index)
      : owner_(&owner),
        def_{.name = std::move(name),
             .type = column.type,
             .size = column.size,
             .required = !column.nullable},
        index_(index),
        persistent_(false) {}
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const FieldDef& Def() const { return def_; }
  const std::string& Name() const { return def_.name; }
  db::FieldType Type() const { return def_.type; }
  int Size() const { return def_.size; }
  bool Required() const { return def_.required; }
  FieldKind Kind() const { return def_.kind; }
  int Index() const { return index_; }
  // True for a field defined with AddField, false for one made from data.
  bool Persistent() const { return persistent_; }

  void SetDisplayLabel(std::string label) { def_.displayLabel = std::move(label); }
  void SetDisplayFormat(std::string format) { def_.displayFormat = std::move(format); }
  void SetEditMask(std::string mask) { def_.editMask = std::move(mask); }
  void SetDisplayWidth(int width) { def_.displayWidth = width; }
  void SetRequired(bool required) { def_.required = required; }
  void SetReadOnly(bool readOnly) { def_.readOnly = readOnly; }

  // The value of the current record. Throws DataSetError when the dataset is
  // closed.
  Variant Value() const;
  bool IsNull() const { return Value().IsNull(); }
  // Typed reads with the Variant conversions (null reads as 0, "", day 0);
  // a value that does not convert throws DataSetError naming the field.
  std::int64_t AsInteger() const;
  std::string AsString() const;
  double AsFloat() const;
  DateTime AsDateTime() const;
  bool AsBoolean() const;
  // The text a window shows: empty for null, the display format applied to
  // date-times, AsString otherwise.
  std::string DisplayText() const;

  // Writes the current record's edit buffer. Throws DataSetError when the
  // dataset is not in Edit or Insert state, when the field is a lookup or
  // calculated field, or when the value does not convert to the field's type
  // (a blank text becomes null for non-text fields).
  void SetValue(const Variant& value);
  void SetNull() { SetValue(Variant()); }

 private:
  friend class DataSet;

  DataSet* owner_;
  FieldDef def_;
  int index_;
  bool persistent_;
  int lookupKeyIndex_ = -1;  // index of def_.lookup.keyField in the owner
  // Cache of a lookup field's results, valid for one version of its source.
  struct LookupCache;
  mutable std::shared_ptr<LookupCache> cache_;
};

// Read access to one row's values by field, for calculated fields, filters
// and callers that walk rows without moving the cursor.
class RecordView {
 public:
  RecordView(const DataSet& dataSet, const std::vector<Variant>& values)
      : dataSet_(&dataSet), values_(&values) {}
  // The value of a field (lookup and calculated fields computed). Throws
  // DataSetError for an index out of range or a name the dataset lacks.
  Variant Value(int fieldIndex) const;
  Variant Value(std::string_view fieldName) const;
  // The stored value of a data field, or the computed one placed in
  // `scratch`; avoids copying stored texts.
  const Variant& Ref(int fieldIndex, Variant& scratch) const;
  // The stored value of a data field; null for a lookup or calculated field,
  // whose value only Ref and Value compute. Throws as Value.
  const Variant* Stored(int fieldIndex) const;
  const DataSet& dataSet() const { return *dataSet_; }

 private:
  const DataSet* dataSet_;
  const std::vector<Variant>* values_;
};

// Told about changes so that views (the windows' grid models) can follow.
// Rows are 0-based in the dataset's current order. While controls are
// disabled (DisableControls) nothing is told; EnableControls then sends one
// DataReset and one CursorMoved if anything happened.
class DataSetObserver {
 public:
  virtual ~DataSetObserver() = default;
  // The values of one shown row changed in place (an edit that kept the row
  // where it was).
  virtual void RowChanged(const DataSet& /*dataSet*/, int /*row*/) {}
  // Anything else: opened, closed, rows added or removed, filter or sort
  // changed, a posted row moved. Views re-read everything.
  virtual void DataReset(const DataSet& /*dataSet*/) {}
  // The cursor moved to another row, or the state (browse, edit, insert)
  // changed.
  virtual void CursorMoved(const DataSet& /*dataSet*/) {}
  // The dataset is being destroyed; the observer must not touch it again.
  virtual void DataSetDestroyed(const DataSet& /*dataSet*/) {}
};

struct LocateOptions {
  bool caseInsensitive = false;  // compare texts without regard to letter case
  bool partialKey = false;       // a text value matches the texts it begins
};

class DataSet {
 public:
  // A row's identity, valid while the row exists; 0 means none.
  using Bookmark = std::uint64_t;

  explicit DataSet(std::string name = {});
  ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  const std::string& Name() const { return name_; }

  // ---- Structure ----------------------------------------------------------

  // Defines a persistent field. Only while the dataset is closed; throws
  // DataSetError when open, when the name is empty or already used, or when
  // a lookup or calculated definition is incomplete. The returned Field lives
  // as long as the dataset.
  Field& AddField(FieldDef def);
  // Removes every field (persistent ones too). Only while closed.
  void ClearFields();

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  Field& Fields(int index);
  const Field& Fields(int index) const;
  // Finds a field by name without regard to letter case; nullptr when absent.
  Field* FindField(std::string_view name);
  const Field* FindField(std::string_view name) const;
  // As FindField, but a missing field throws DataSetError naming the field
  // and the dataset.
  Field& FieldByName(std::string_view name);
  const Field& FieldByName(std::string_view name) const;
  int FieldIndex(std::string_view name) const;  // -1 when absent

  // ---- Opening and closing ------------------------------------------------
  //
  // Every operation that loads rows first closes the dataset; when it fails
  // the dataset stays closed, keeping its persistent fields, filter and sort
  // settings. With persistent data fields, loaded columns are matched to them
  // by name (other columns are ignored; a data field without a column is an
  // error). Without them, one data field is made per column (a repeated name
  // gets "_1", "_2"...), followed by the persistent lookup and calculated
  // fields. Values are converted to the field types where they convert, and
  // kept as they came otherwise. When the dataset is filtered or sorted and
  // the new fields lack a name used there, loading fails with FilterError or
  // DataSetError. On success the cursor stands on the first row.

  // Opens an empty in-memory table from the persistent fields; detached.
  // Throws DataSetError when no field is defined.
  void CreateDataSet();
  // Runs `sql` on `connection`, reads all rows and stays attached. Throws
  // db::DbError from the connection, DataSetError when the statement returned
  // no result set.
  void Open(db::Connection& connection, std::string_view sql);
  // As above with Connection() and CommandText(); DataSetError when either
  // is missing.
  void Open();
  // Loads a query result (the provider); the dataset is detached afterwards.
  void LoadFrom(const db::ResultSet& result);
  // Makes this dataset an independent, detached copy of the rows `source`
  // shows (its filter and order applied) and of all its fields (of those
  // named by this dataset's persistent data fields, if it has any); lookup
  // and calculated fields of the source become data fields holding their
  // values. The source must be open; later changes to it do not reach the
  // copy.
  void CopyFrom(const DataSet& source);
  // Closes: rows and non-persistent fields are dropped, a pending edit is
  // cancelled. Closing a closed dataset does nothing.
  void Close();

  bool Active() const { return state_ != DataSetState::Inactive; }
  DataSetState State() const { return state_; }

  void SetConnection(db::Connection* connection) { connection_ = connection; }
  db::Connection* Connection() const { return connection_; }
  void SetCommandText(std::string sql) { commandText_ = std::move(sql); }
  const std::string& CommandText() const { return commandText_; }
  // Forgets the connection; rows, fields and position stay.
  void Detach() { connection_ = nullptr; }
  bool IsAttached() const { return connection_ != nullptr; }

  // ---- Cursor -------------------------------------------------------------
  //
  // Moving while editing or inserting first posts the pending record when it
  // was modified and cancels it otherwise; a failing
  // post throws and the cursor stays. RecordCount, IsEmpty, RecNo, Bof and
  // Eof answer for a closed dataset as for an empty one (a closed list counts
  // as empty); the other cursor operations throw DataSetError on it.

  int RecordCount() const;  // rows shown (after filter)
  bool IsEmpty() const { return RecordCount() == 0; }
  int RecNo() const;         // 1-based; 0 when there is no current row
  void SetRecNo(int recNo);  // throws DataSetError when out of 1..RecordCount
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  void First();
  void Last();
  // Next on the last row sets Eof and stays; Prior on the first sets Bof.
  void Next();
  void Prior();

  Bookmark GetBookmark() const;          // 0 when there is no current row
  bool GotoBookmark(Bookmark bookmark);  // false when the row is not shown
  bool BookmarkValid(Bookmark bookmark) const;
  // The shown rows in order. To change rows while walking a filtered list
  // (where a changed row may leave the list), walk these.
  std::vector<Bookmark> Bookmarks() const;

  // A value of a shown row without moving the cursor (row from 0). The
  // current row while editing reads the edit buffer. Throws DataSetError when
  // out of range.
  Variant ValueAtRow(int row, int fieldIndex) const;
  // As ValueAtRow, without copying: the stored value of a data field, or the
  // computed value of a lookup or calculated field placed in `scratch`. Valid
  // until the dataset or `scratch` changes.
  const Variant& RefAtRow(int row, int fieldIndex, Variant& scratch) const;

  // ---- Filter -------------------------------------------------------------
  //
  // The record filter language (platform/dataset/Filter.h): comparisons of
  // fields with literals or fields, like, and/or/not, parentheses. The text
  // is compiled once when set; a text that does not parse, or names a field
  // the dataset lacks, is refused with FilterError and the previous filter stays
  // in force. Before fields exist only the syntax is checked; the names are
  // checked when fields come, or when filtering is switched on. Filtered rows
  // keep the dataset's order. An empty text lets every row through.

  void SetFilter(std::string text);
  const std::string& Filter() const { return filterText_; }
  // Switching on with a text whose names cannot be bound throws FilterError
  // and leaves filtering off. The cursor goes to the first row.
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }

  // ---- Sort ---------------------------------------------------------------

  // Sorts the shown rows by the fields named in `names`, separated by ";",
  // ascending; nulls first; equal rows keep their previous order. Rows added
  // or changed later take their sorted place. An empty text restores the
  // order of loading and appending. A missing field throws DataSetError and
  // the previous order stays. The cursor stays on its row.
  void SetIndexFieldNames(std::string names);
  const std::string& IndexFieldNames() const { return indexFieldNames_; }

  // ---- Search -------------------------------------------------------------

  // Moves to the first shown row whose fields (names separated by ";") equal
  // the values, one value per field; a null value matches a null field.
  // Returns false and leaves the cursor when none matches. Throws
  // DataSetError for a missing field or a count mismatch.
  bool Locate(std::string_view fieldNames, const std::vector<Variant>& values,
              LocateOptions options = {});
  // The `resultField` of the first row (of all rows, whatever the filter)
  // whose key fields equal the values; null when none. The cursor stays.
  Variant Lookup(std::string_view keyFields, const std::vector<Variant>& values,
                 std::string_view resultField) const;

  // ---- Editing ------------------------------------------------------------

  // Starts editing the current row. DataSetError when there is none.
  void Edit();
  // Starts a new record to be placed before the current row (Insert) or at
  // the end (Append) when posted; all its values are null.
  void Insert();
  void Append();
  // Ends Edit or Insert: refuses (DataSetError) a required field that is
  // null; writes back when attached with an update table (db::DbError from
  // the connection, DataSetError when the database row is not found); then
  // keeps the row. A failure leaves the record in Edit or Insert state with
  // its values, so nothing typed is lost. A posted row that no longer passes
  // the filter leaves the list and the cursor goes to the row after it. Post
  // in Browse state does nothing.
  void Post();
  // Drops the pending record's changes. Nothing in Browse state.
  void Cancel();
  // Deletes the current row (writing back the delete when attached with an
  // update table); the cursor goes to the next row, else the previous one.
  // In Insert state it cancels the new record instead.
  void Delete();
  // Removes every row, whatever the filter, in memory only (nothing is
  // written back).
  void EmptyDataSet();
  // Appends one posted row: values in the order of the data fields; missing
  // trailing values are null.
  void AppendRecord(const std::vector<Variant>& values);
  // A value has been set since Edit, Insert or Append.
  bool Modified() const { return modified_; }

  // ---- Write-back ---------------------------------------------------------

  // Names the table that posted edits, appends and deletes are written to
  // while attached, and the key fields that find a row (names separated by
  // ";"). An UPDATE sets only the changed data fields and finds the row by
  // the key's values as they were before the edit; an INSERT lists the data
  // fields that are not null; values are written as T-SQL literals. An empty
  // table switches write-back off. Names must be plain identifiers; checked
  // when written. Values the database fills in itself (identities, defaults)
  // are not read back.
  void SetUpdateTable(std::string table, std::string keyFields);
  const std::string& UpdateTable() const { return updateTable_; }

  // ---- Notifications ------------------------------------------------------

  // Observers are not owned; one must be removed before it is destroyed.
  void AddObserver(DataSetObserver* observer);
  void RemoveObserver(DataSetObserver* observer);
  // Suspends notifications; calls nest. Pair every DisableControls with one
  // EnableControls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return controlsDisabled_ > 0; }

  // Changes whenever the rows or fields change (not on cursor, filter or
  // sort changes); lookup caches use it. No two datasets of the process ever
  // show the same version, so a version stands for one state of one dataset.
  std::uint64_t DataVersion() const { return dataVersion_; }

 private:
  friend class Field;
  friend class RecordView;

  struct Row {
    Bookmark id = 0;
    std::vector<Variant> values;
  };
  // Where the rows live: blocks of rows handed out one at a time, a row given
  // back being handed out again; rows_ holds their order. Emptying keeps one
  // block of a few thousand rows at most, so that a table that is emptied and
  // filled again (a work table, a reopened query) reuses its rows.
  class RowStore {
   public:
    Row* New();  // a row without values or bookmark
    // Makes room for `count` more rows at once.
    void Reserve(std::size_t count);
    void Release(Row* row);  // frees the row's values; the row is reused
    void Clear();            // every row is gone
   private:
    void AddBlock(std::size_t size);
    std::vector<std::unique_ptr<Row[]>> blocks_;
    std::size_t blockSize_ = 0;  // rows of the last block
    std::size_t used_ = 0;       // rows of the last block handed out
    std::vector<Row*> released_;
  };
  struct SortKey {
    int field = -1;
  };
  struct Loaded;

  void CheckActive() const;
  void CheckBrowseMode();  // posts or cancels a pending record
  Variant CurrentValue(int fieldIndex) const;
  void SetCurrentValue(int fieldIndex, const Variant& value);
  const std::vector<Variant>* CurrentValues() const;
  Variant ComputedValue(const Field& field, const std::vector<Variant>& values) const;
  Variant LookupValue(const Field& field, const std::vector<Variant>& values) const;

  void LoadInternal(Loaded loaded, db::Connection* attach);
  void RebuildView();
  bool PassesFilter(const Row& row) const;
  std::vector<int> ResolveFieldList(std::string_view names) const;
  void SetCursor(int index);
  void WriteBack(const Row* original, const std::vector<Variant>* values);
  Row* NewRow();

  void NotifyReset();
  void NotifyRowChanged(int row);
  void NotifyCursor();

  std::string name_;
  std::vector<std::unique_ptr<Field>> fields_;
  RowStore store_;
  std::vector<Row*> rows_;  // loading and appending order
  std::vector<Row*> view_;  // shown rows: filtered and sorted
  int cursor_ = -1;         // index into view_
  bool bof_ = true;
  bool eof_ = true;
  DataSetState state_ = DataSetState::Inactive;

  // The pending record of Edit and Insert.
  std::vector<Variant> buffer_;
  bool modified_ = false;
  bool insertAtEnd_ = false;
  Row* insertBefore_ = nullptr;

  db::Connection* connection_ = nullptr;
  std::string commandText_;

  std::string filterText_;
  std::shared_ptr<dataset_internal::FilterProgram> filter_;
  bool filterBound_ = false;
  bool filtered_ = false;

  std::string indexFieldNames_;
  std::vector<SortKey> sort_;

  std::string updateTable_;
  std::string updateKeys_;

  std::vector<DataSetObserver*> observers_;
  int controlsDisabled_ = 0;
  bool pendingReset_ = false;
  bool pendingCursor_ = false;

  Bookmark nextBookmark_ = 1;
  std::uint64_t dataVersion_ = 0;
};

inline const Variant* RecordView::Stored(int fieldIndex) const {
  if (fieldIndex < 0 || fieldIndex >= dataSet_->FieldCount())
    throw DataSetError("field index " + std::to_string(fieldIndex) + " out of range");
  const Field& field = *dataSet_->fields_[static_cast<std::size_t>(fieldIndex)];
  return field.Kind() == FieldKind::Data ? &(*values_)[static_cast<std::size_t>(fieldIndex)]
                                         : nullptr;
}

}  // namespace lis
