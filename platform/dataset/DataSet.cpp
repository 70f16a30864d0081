/*
 * Keeps a table of Variant rows in memory, with typed fields, a cursor, filtering, sorting,
 * searching and optional write-back to a database table. Each way of opening it ends in
 * LoadInternal, which plans fields, filter and sort first and replaces the old state last. The
 * rows stay in base order in rows_, while view_ holds pointers to those that pass the filter, in
 * sort order, and cursor_ is an index into view_. Edits gather in buffer_ until Post writes them
 * to the database and then to the row. Changes to the stored rows draw a new data version, which
 * outdates lookup caches, and observers are told last.
 */
#include "platform/dataset/DataSet.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

#include "platform/dataset/Filter.h"
#include "platform/dataset/SqlWriteBack.h"
#include "platform/dataset/ValueCompare.h"

namespace lis {

using dataset_internal::CanonicalKey;
using dataset_internal::CompareValues;
using dataset_internal::FilterProgram;

namespace {

// Trims control characters as well as spaces. The cast matters where char is signed: a byte of a
// UTF-8 letter would be negative there and would be cut off as a blank.
std::string TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

// "A;B" -> {"A", "B"}; blanks around names and empty entries are dropped.
std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound is inclusive so that the part after the last semicolon is read too, even if empty.
  // For "A;" the second round starts at 2, the size, finds an empty name and drops it; start then
  // becomes 3 and the loop ends.
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string name = TrimBlanks(names.substr(start, end - start));
    if (!name.empty()) out.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

bool IsBlankText(const Variant& v) {
  return v.type() == Variant::Type::Text && TrimBlanks(v.GetText()).empty();
}

// The article belongs to the name, because SetCurrentValue builds phrases such as "it is an
// integer field" from it.
const char* TypeName(db::FieldType type) {
  switch (type) {
    case db::FieldType::Boolean:
      return "a Boolean";
    case db::FieldType::Integer:
    case db::FieldType::LargeInt:
      return "an integer";
    case db::FieldType::Float:
    case db::FieldType::Currency:
      return "a number";
    case db::FieldType::DateTime:
      return "a date and time";
    case db::FieldType::Text:
      return "a text";
    default:
      return "a value";
  }
}

// Converts a value to a field's type by the Variant rules; a blank text is
// null for every type but text. Throws VariantError.
Variant Coerce(const Variant& v, db::FieldType type) {
  if (v.IsNull()) return v;
  switch (type) {
    case db::FieldType::Boolean:
      if (v.type() == Variant::Type::Bool) return v;
      if (IsBlankText(v)) return Variant();
      return Variant(v.AsBool());
    case db::FieldType::Integer:
    case db::FieldType::LargeInt:
      if (v.type() == Variant::Type::Int) return v;
      if (IsBlankText(v)) return Variant();
      return Variant(static_cast<long long>(v.AsInt()));
    case db::FieldType::Float:
    case db::FieldType::Currency:
      if (v.type() == Variant::Type::Float) return v;
      if (IsBlankText(v)) return Variant();
      return Variant(v.AsFloat());
    case db::FieldType::Text:
      if (v.type() == Variant::Type::Text) return v;
      return Variant(v.AsText());
    case db::FieldType::DateTime:
      if (v.type() == Variant::Type::DateTime) return v;
      if (IsBlankText(v)) return Variant();
      return Variant(v.AsDateTime());
    case db::FieldType::Unknown:
    case db::FieldType::Blob:
      return v;
  }
  return v;
}

// Whether a non-null value is of the kind a field of `type` holds already,
// so that converting it would give it back unchanged.
bool OfFieldType(const Variant& v, db::FieldType type) {
  switch (type) {
    case db::FieldType::Boolean:
      return v.type() == Variant::Type::Bool;
    case db::FieldType::Integer:
    case db::FieldType::LargeInt:
      return v.type() == Variant::Type::Int;
    case db::FieldType::Float:
    case db::FieldType::Currency:
      return v.type() == Variant::Type::Float;
    case db::FieldType::Text:
      return v.type() == Variant::Type::Text;
    case db::FieldType::DateTime:
      return v.type() == Variant::Type::DateTime;
    case db::FieldType::Unknown:
    case db::FieldType::Blob:
      return true;
  }
  return false;
}

// Loading keeps a value as it came when it does not convert without loss.
Variant CoerceLoaded(const Variant& v, db::FieldType type) {
  try {
    // Converting a Float with a fraction would lose it, so 2.5 loaded into an integer field stays
    // the Float 2.5, while 3.0 goes on to Coerce. Code that reads an integer field's Variant must
    // therefore be ready for another type. A NaN is kept as well, since it compares unequal to
    // itself.
    if ((type == db::FieldType::Integer || type == db::FieldType::LargeInt) &&
        v.type() == Variant::Type::Float && std::nearbyint(v.GetFloat()) != v.GetFloat())
      return v;
    // Coerce would turn a blank text into null for these types. Loading keeps the text instead, so
    // the blank can still be told from a null in the data.
    if (type != db::FieldType::Text && IsBlankText(v)) return v;
    return Coerce(v, type);
  } catch (const VariantError&) {
    return v;
  }
}

// As CoerceLoaded, in place: a value that is null or of the field's kind
// already stays where it is, uncopied.
void CoerceLoadedInPlace(Variant& v, db::FieldType type) {
  if (v.IsNull() || OfFieldType(v, type)) return;
  v = CoerceLoaded(v, type);
}

}  // namespace

// ---- Field ------------------------------------------------------------------

struct Field::LookupCache {
  // The results hold good for this source at this version only. A version of 0 matches no dataset,
  // as NextDataVersion starts at 1.
  const DataSet* source = nullptr;
  std::uint64_t version = 0;
  std::unordered_map<std::string, Variant> results;
};

Variant Field::Value() const { return owner_->CurrentValue(index_); }

namespace {
// Runs a conversion on the field's current value and rethrows a VariantError as a DataSetError
// that names the field, so callers of the typed getters see one kind of error for closed datasets
// and bad values alike.
template <typename F>
auto Converted(const Field& field, F&& convert) {
  try {
    return convert(field.Value());
  } catch (const VariantError& e) {
    throw DataSetError("field '" + field.Name() + "': " + e.what());
  }
}
}  // namespace

std::int64_t Field::AsInteger() const {
  return Converted(*this, [](const Variant& v) { return v.AsInt(); });
}
std::string Field::AsString() const {
  return Converted(*this, [](const Variant& v) { return v.AsText(); });
}
double Field::AsFloat() const {
  return Converted(*this, [](const Variant& v) { return v.AsFloat(); });
}
DateTime Field::AsDateTime() const {
  return Converted(*this, [](const Variant& v) { return v.AsDateTime(); });
}
bool Field::AsBoolean() const {
  return Converted(*this, [](const Variant& v) { return v.AsBool(); });
}

std::string Field::DisplayText() const {
  const Variant v = Value();
  if (v.IsNull()) return {};
  // The test is on the value and not on the field's type, because loading may have left a text in
  // a date field. Such a text is shown as it is.
  if (v.type() == Variant::Type::DateTime && !def_.displayFormat.empty())
    return v.GetDateTime().Format(def_.displayFormat);
  return v.AsText();
}

void Field::SetValue(const Variant& value) { owner_->SetCurrentValue(index_, value); }

// ---- RecordView -------------------------------------------------------------

const Variant& RecordView::Ref(int fieldIndex, Variant& scratch) const {
  if (fieldIndex < 0 || fieldIndex >= dataSet_->FieldCount())
    throw DataSetError("field index " + std::to_string(fieldIndex) + " out of range");
  const Field& field = *dataSet_->fields_[static_cast<std::size_t>(fieldIndex)];
  // Every row's values, and the edit buffer, have one slot per field, computed fields included, so
  // a field's index is also its index here. The slots of lookup and calculated fields are not
  // read.
  if (field.Kind() == FieldKind::Data) return (*values_)[static_cast<std::size_t>(fieldIndex)];
  scratch = dataSet_->ComputedValue(field, *values_);
  return scratch;
}

Variant RecordView::Value(int fieldIndex) const {
  Variant scratch;
  return Ref(fieldIndex, scratch);
}

Variant RecordView::Value(std::string_view fieldName) const {
  return Value(dataSet_->FieldByName(fieldName).Index());
}

// ---- DataSet: structure -----------------------------------------------------

// What a load reads: the columns, as field definitions or as the column
// descriptions of a result (made into definitions only for the fields the
// load makes), and the rows.
struct DataSet::Loaded {
  std::vector<FieldDef> columns;
  // Points at the caller's column list, which must outlive the LoadInternal call.
  const db::ColumnList* result = nullptr;  // instead of `columns` when set
  std::vector<std::vector<Variant>> rows;

  std::size_t ColumnCount() const { return result ? result->size() : columns.size(); }
  const std::string& Name(std::size_t c) const {
    return result ? (*result)[c].name : columns[c].name;
  }
  db::FieldType Type(std::size_t c) const { return result ? (*result)[c].type : columns[c].type; }
};

namespace {
// Versions are drawn from one counter for the whole process, so that a
// version names one state of one dataset even across datasets that come and
// go at the same address.
std::uint64_t NextDataVersion() {
  static std::atomic<std::uint64_t> next{1};
  // Relaxed order is enough: each call still gets a number of its own, and no other data is handed
  // between threads through the counter.
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

DataSet::DataSet(std::string name) : name_(std::move(name)), dataVersion_(NextDataVersion()) {}

DataSet::~DataSet() {
  // Works on a copy, because an observer may answer by calling RemoveObserver, which would change
  // the list under the loop.
  const auto observers = observers_;
  for (DataSetObserver* o : observers) o->DataSetDestroyed(*this);
}

namespace {
std::string Label(const std::string& name) {
  return name.empty() ? std::string("dataset") : "dataset '" + name + "'";
}
}  // namespace

// Adds a field that is kept across Close and later loads. Everything is checked before the field
// is made, so a failed call changes nothing. Names that differ only in case count as duplicates,
// since FindField ignores case.
Field& DataSet::AddField(FieldDef def) {
  if (Active())
    throw DataSetError("cannot add field '" + def.name + "' to " + Label(name_) +
                       " while it is open");
  if (TrimBlanks(def.name).empty()) throw DataSetError("a field needs a name");
  if (FindField(def.name))
    throw DataSetError(Label(name_) + " already has a field '" + def.name + "'");
  // All four parts are needed later: the key field is resolved at load time, and the other three
  // when the lookup cache is filled.
  if (def.kind == FieldKind::Lookup &&
      (def.lookup.dataSet == nullptr || def.lookup.keyField.empty() ||
       def.lookup.lookupKeyField.empty() || def.lookup.resultField.empty()))
    throw DataSetError("lookup field '" + def.name +
                       "' needs a key field, a lookup dataset, a lookup key and a result field");
  if (def.kind == FieldKind::Calculated && !def.calc)
    throw DataSetError("calculated field '" + def.name + "' needs a calculation");
  const int index = FieldCount();
  fields_.push_back(
      std::make_unique<Field>(Field::MadeByDataSet(), *this, std::move(def), index, true));
  return *fields_.back();
}

void DataSet::ClearFields() {
  if (Active()) throw DataSetError("cannot remove the fields of " + Label(name_) + " while open");
  fields_.clear();
  // The bound filter and the sort keys hold indexes of the fields just removed. The filter itself
  // and indexFieldNames_ stay, so the next load resolves them against the new fields.
  filterBound_ = false;
  sort_.clear();
}

Field& DataSet::Fields(int index) {
  if (index < 0 || index >= FieldCount())
    throw DataSetError("field index " + std::to_string(index) + " out of range in " + Label(name_));
  return *fields_[static_cast<std::size_t>(index)];
}

// The cast is harmless, as the other overload changes no member; it only returns a reference that
// this one makes const again.
const Field& DataSet::Fields(int index) const { return const_cast<DataSet*>(this)->Fields(index); }

// Compares names without regard to case and returns -1 when there is none. The filter binding
// relies on that -1 to notice an unknown name.
int DataSet::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (text::EqualsNoCase(fields_[i]->Name(), name)) return static_cast<int>(i);
  return -1;
}

Field* DataSet::FindField(std::string_view name) {
  const int i = FieldIndex(name);
  return i < 0 ? nullptr : fields_[static_cast<std::size_t>(i)].get();
}

const Field* DataSet::FindField(std::string_view name) const {
  return const_cast<DataSet*>(this)->FindField(name);
}

Field& DataSet::FieldByName(std::string_view name) {
  if (Field* f = FindField(name)) return *f;
  throw DataSetError(FieldNotFoundMessage(name_, name));
}

const Field& DataSet::FieldByName(std::string_view name) const {
  return const_cast<DataSet*>(this)->FieldByName(name);
}

// ---- DataSet: loading -------------------------------------------------------

void DataSet::CreateDataSet() {
  Close();
  if (fields_.empty()) throw DataSetError(Label(name_) + " has no fields to create a table from");
  Loaded loaded;
  for (const auto& f : fields_)
    if (f->Kind() == FieldKind::Data) loaded.columns.push_back(f->Def());
  LoadInternal(std::move(loaded), nullptr);
}

Variant LoadedFieldValue(const Variant& v, db::FieldType type) { return CoerceLoaded(v, type); }

std::string NoResultSetMessage(const std::string& dataSetName, std::string_view sql) {
  return "the statement opened in " + Label(dataSetName) + " returned no rows: " + std::string(sql);
}

std::string FieldNotFoundMessage(const std::string& dataSetName, std::string_view field) {
  return "field '" + std::string(field) + "' not found in " + Label(dataSetName);
}

FieldDef FieldDefFromColumn(const db::ColumnInfo& column) {
  FieldDef def;
  def.name = column.name;
  def.type = column.type;
  def.size = column.size;
  def.required = !column.nullable;
  return def;
}

// Runs the query and loads its rows. Closing comes first, so if the query or the load fails the
// dataset stays closed; the connection and statement are stored by then, and Open() without
// arguments can try again.
void DataSet::Open(db::Connection& connection, std::string_view sql) {
  Close();
  connection_ = &connection;
  // `sql` may be our own command text: then there is nothing to copy.
  if (sql.data() != commandText_.data() || sql.size() != commandText_.size())
    commandText_.assign(sql);
  db::ResultSet result = connection.Query(commandText_);
  if (result.columns.empty()) throw DataSetError(NoResultSetMessage(name_, commandText_));
  // The rows are moved and the columns only pointed to, which works because `result` lives until
  // the end of this function.
  Loaded loaded{{}, &result.columns, std::move(result.rows)};
  LoadInternal(std::move(loaded), &connection);
}

void DataSet::Open() {
  if (connection_ == nullptr) throw DataSetError(Label(name_) + " has no connection to open");
  if (TrimBlanks(commandText_).empty())
    throw DataSetError(Label(name_) + " has no statement to open");
  Open(*connection_, commandText_);
}

// Loads a copy of the rows and passes no connection, so connection_ becomes null: posts are then
// kept in memory only, and Open() without arguments throws.
void DataSet::LoadFrom(const db::ResultSet& result) {
  Close();
  LoadInternal(Loaded{{}, &result.columns, result.rows}, nullptr);
}

// Copies what the source shows: the rows that pass its filter, in its sort order. Lookup and
// calculated fields become plain data fields holding their present values. An edit not yet posted
// in the source is not copied, since the rows are read and not the buffer.
void DataSet::CopyFrom(const DataSet& source) {
  source.CheckActive();
  Loaded loaded;
  for (const auto& f : source.fields_) {
    FieldDef def = f->Def();
    def.kind = FieldKind::Data;
    def.lookup = {};
    def.calc = nullptr;
    loaded.columns.push_back(std::move(def));
  }
  loaded.rows.reserve(source.view_.size());
  for (const Row* row : source.view_) {
    const RecordView view(source, row->values);
    std::vector<Variant> values;
    values.reserve(source.fields_.size());
    for (int i = 0; i < source.FieldCount(); ++i) values.push_back(view.Value(i));
    loaded.rows.push_back(std::move(values));
  }
  // Closing waits until the source is read in full, because the source may be this dataset itself,
  // whose rows Close throws away.
  Close();
  LoadInternal(std::move(loaded), nullptr);
}

// Builds fields, filter, sort keys and rows for the loaded data and makes them current in one go.
// Callers must have called Close, so that fields_ holds persistent fields only. With `attach` null
// the dataset has no connection afterwards.
void DataSet::LoadInternal(Loaded loaded, db::Connection* attach) {
  // Plan the new fields without touching the old ones, so that a failure
  // leaves the dataset as it was (closed, persistent fields kept).
  // A field made from a column takes that column's definition (from
  // `loaded`, when the fields are made) under the name `name`.
  struct Slot {
    Field* existing = nullptr;
    std::string name;  // of a field made from a column
    int column = -1;
  };
  std::vector<Slot> plan;
  const std::size_t columnCount = loaded.ColumnCount();
  plan.reserve(columnCount + fields_.size());
  // One persistent data field is enough to fix the structure: the fields then stay exactly as
  // defined, a missing column is an error and surplus columns are ignored. Without any, a field is
  // made for each column, and the lookup and calculated fields follow after them.
  const bool fixed = std::any_of(fields_.begin(), fields_.end(),
                                 [](const auto& f) { return f->Kind() == FieldKind::Data; });
  auto columnOf = [&](std::string_view name) {
    for (std::size_t c = 0; c < columnCount; ++c)
      if (text::EqualsNoCase(loaded.Name(c), name)) return static_cast<int>(c);
    return -1;
  };
  if (fixed) {
    for (const auto& f : fields_) {
      Slot slot;
      slot.existing = f.get();
      if (f->Kind() == FieldKind::Data) {
        slot.column = columnOf(f->Name());
        if (slot.column < 0)
          throw DataSetError("field '" + f->Name() + "' of " + Label(name_) +
                             " is not in the data being loaded");
      }
      plan.push_back(std::move(slot));
    }
  } else {
    // Looks at the names planned so far and at the persistent fields, which are added to the plan
    // only later.
    auto taken = [&](std::string_view name) {
      for (const Slot& s : plan)
        if (text::EqualsNoCase(s.existing ? s.existing->Name() : s.name, name)) return true;
      for (const auto& f : fields_)
        if (text::EqualsNoCase(f->Name(), name)) return true;
      return false;
    };
    for (std::size_t c = 0; c < columnCount; ++c) {
      const std::string& columnName = loaded.Name(c);
      // A persistent lookup or calculated field of that name wins.
      if (std::any_of(fields_.begin(), fields_.end(),
                      [&](const auto& f) { return text::EqualsNoCase(f->Name(), columnName); }))
        continue;
      // Makes names unique without regard to case. Columns "Id", "ID" and "" become "Id", "ID_1"
      // and "Column"; a second unnamed column becomes "Column_1".
      std::string name = columnName.empty() ? std::string("Column") : columnName;
      if (taken(name)) {
        const std::string base = name;
        for (int n = 1;; ++n) {
          name = base + "_" + std::to_string(n);
          if (!taken(name)) break;
        }
      }
      Slot slot;
      slot.name = std::move(name);
      slot.column = static_cast<int>(c);
      plan.push_back(std::move(slot));
    }
    for (const auto& f : fields_) {
      Slot slot;
      slot.existing = f.get();
      plan.push_back(std::move(slot));
    }
  }

  auto slotName = [&](const Slot& s) -> const std::string& {
    return s.existing ? s.existing->Name() : s.name;
  };
  // Finds a field by its position in the plan, which is the index it will have after the commit.
  // The present indexes in fields_ may differ and must not be used for the filter, sort or lookup
  // keys.
  auto resolve = [&](std::string_view name) {
    for (std::size_t i = 0; i < plan.size(); ++i)
      if (text::EqualsNoCase(slotName(plan[i]), name)) return static_cast<int>(i);
    return -1;
  };

  std::vector<int> lookupKeys(plan.size(), -1);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Field* f = plan[i].existing;
    if (f == nullptr || f->Kind() != FieldKind::Lookup) continue;
    // The key is looked for among all coming fields, so it may be a lookup or calculated field
    // itself; LookupValue reads it through RecordView::Ref, which computes such values.
    lookupKeys[i] = resolve(f->Def().lookup.keyField);
    if (lookupKeys[i] < 0)
      throw DataSetError("lookup field '" + f->Name() + "' of " + Label(name_) + ": key field '" +
                         f->Def().lookup.keyField + "' not found");
  }

  std::shared_ptr<FilterProgram> filter = filter_;
  bool filterBound = false;
  if (filter_) {
    // With filtering on, a name the filter cannot resolve must stop the load, or rows would show
    // unfiltered. With filtering off, the filter stays unbound.
    if (filtered_) {
      filter = std::make_shared<FilterProgram>(filter_->Bound(resolve));
      filterBound = true;
    } else {
      try {
        filter = std::make_shared<FilterProgram>(filter_->Bound(resolve));
        filterBound = true;
      } catch (const FilterError&) {
        // Not in force; checked again when filtering is switched on.
      }
    }
  }
  std::vector<SortKey> sort;
  for (const std::string& name : SplitNames(indexFieldNames_)) {
    const int i = resolve(name);
    if (i < 0) throw DataSetError("sort field '" + name + "' not found in " + Label(name_));
    sort.push_back(SortKey{i});
  }

  // Rows. When every field takes the column of its own position (the
  // fields made from the columns, in their order, then any others), a loaded
  // row becomes the row itself and only values of another kind are converted.
  std::vector<db::FieldType> types(plan.size());
  bool samePositions = true;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    types[i] = plan[i].existing ? plan[i].existing->Type()
                                : loaded.Type(static_cast<std::size_t>(plan[i].column));
    // The column expected at position i: i itself, or none past the last column. With three
    // columns and four fields, columns 0, 1, 2, -1 qualify; 1, 0, 2, -1 do not, and the rows are
    // then filled value by value.
    const int own = i < columnCount ? static_cast<int>(i) : -1;
    if (plan[i].column != own) samePositions = false;
  }
  // Every caller has closed the dataset: its rows are gone, the store is free.
  std::vector<Row*> rows;
  rows.reserve(loaded.rows.size());
  // Takes room for all rows in one block, where New would otherwise add blocks step by step.
  store_.Reserve(loaded.rows.size());
  for (auto& source : loaded.rows) {
    Row* row = NewRow();
    if (samePositions) {
      // Values past the columns are no field's; they are dropped.
      const std::size_t loadedCount = std::min({source.size(), columnCount, plan.size()});
      row->values = std::move(source);
      // Cutting first and growing after is deliberate. A row of five values for three columns and
      // four fields is cut to three, then grown to four with a null at the end. One resize to four
      // would leave the row's fourth value in the slot of a field without a column.
      row->values.resize(loadedCount);
      row->values.resize(plan.size());
      for (std::size_t i = 0; i < loadedCount; ++i) CoerceLoadedInPlace(row->values[i], types[i]);
    } else {
      row->values.resize(plan.size());
      for (std::size_t i = 0; i < plan.size(); ++i) {
        const int c = plan[i].column;
        // A computed field has no column, and a loaded row may be shorter than the column list.
        // Both leave a null in the slot.
        if (c < 0 || static_cast<std::size_t>(c) >= source.size()) continue;
        row->values[i] = CoerceLoaded(source[static_cast<std::size_t>(c)], types[i]);
      }
    }
    rows.push_back(row);
  }

  // Commit.
  std::vector<std::unique_ptr<Field>> old = std::move(fields_);
  fields_.clear();
  fields_.reserve(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    std::unique_ptr<Field> field;
    if (plan[i].existing) {
      // Existing Field objects are moved over and not made anew, so references callers hold to
      // persistent fields stay valid. Slots of `old` already emptied hold null and cannot match,
      // as `existing` is not null here.
      auto it = std::find_if(old.begin(), old.end(),
                             [&](const auto& f) { return f.get() == plan[i].existing; });
      field = std::move(*it);
      // A persistent field's place can change: a lookup field defined alone has index 0, and 3
      // once three columns were loaded before it.
      field->index_ = static_cast<int>(i);
    } else {
      const auto c = static_cast<std::size_t>(plan[i].column);
      if (loaded.result) {
        field = std::make_unique<Field>(Field::MadeByDataSet(), *this, (*loaded.result)[c],
                                        std::move(plan[i].name), static_cast<int>(i));
      } else {
        FieldDef def = std::move(loaded.columns[c]);
        def.name = std::move(plan[i].name);
        field = std::make_unique<Field>(Field::MadeByDataSet(), *this, std::move(def),
                                        static_cast<int>(i), false);
      }
    }
    field->lookupKeyIndex_ = lookupKeys[i];
    fields_.push_back(std::move(field));
  }
  rows_ = std::move(rows);
  filter_ = std::move(filter);
  filterBound_ = filterBound;
  sort_ = std::move(sort);
  connection_ = attach;
  // State and version are set before the view is built, because a filter or sort may use a lookup
  // field that reads this same dataset. It would otherwise find the dataset closed.
  state_ = DataSetState::Browse;
  dataVersion_ = NextDataVersion();
  RebuildView();
  cursor_ = view_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = view_.empty();
  NotifyReset();
  NotifyCursor();
}

// Drops the rows and the fields made by loading, along with any edit not yet posted. References to
// those fields end here. The connection, statement, filter, sort names and persistent fields stay
// for the next Open.
void DataSet::Close() {
  if (!Active()) return;
  buffer_.clear();
  modified_ = false;
  rows_.clear();
  store_.Clear();
  view_.clear();
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                               [](const auto& f) { return !f->Persistent(); }),
                fields_.end());
  // With the loaded fields gone the persistent ones close up, so their indexes are renumbered, and
  // the key indexes of lookups wait for the next load.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    fields_[i]->index_ = static_cast<int>(i);
    fields_[i]->lookupKeyIndex_ = -1;
  }
  // Field indexes in the filter and sort keys mean nothing any more. LoadInternal resolves both
  // again by name.
  filterBound_ = false;
  sort_.clear();
  state_ = DataSetState::Inactive;
  cursor_ = -1;
  bof_ = eof_ = true;
  dataVersion_ = NextDataVersion();
  NotifyReset();
  NotifyCursor();
}

// Gives each row an id that serves as its bookmark. The counter is not wound back on Close or
// Delete, so a bookmark of a deleted row does not come to mean a new one, even when the row's
// memory is used again.
DataSet::Row* DataSet::NewRow() {
  Row* row = store_.New();
  row->id = nextBookmark_++;
  return row;
}

namespace {
// The most rows of a block that an emptied store keeps.
constexpr std::size_t kKeptBlockRows = 4096;
}  // namespace

// Hands out a row, first from those released, then from the last block. Blocks are never resized,
// so a Row pointer stays good while others are added; rows_, view_ and insertBefore_ depend on
// that.
DataSet::Row* DataSet::RowStore::New() {
  if (!released_.empty()) {
    Row* row = released_.back();
    released_.pop_back();
    return row;
  }
  // Block sizes run 16, 32, 64 and so on up to 4096. After a larger block made by Reserve the next
  // one is 4096 again.
  if (used_ == blockSize_)
    AddBlock(blockSize_ < 16 ? 16 : std::min<std::size_t>(blockSize_ * 2, kKeptBlockRows));
  return &blocks_.back()[used_++];
}

void DataSet::RowStore::Reserve(std::size_t count) {
  // Counts released rows as free too. Asking for 0 rows adds nothing.
  if (released_.size() + (blockSize_ - used_) < count) AddBlock(count);
}

void DataSet::RowStore::AddBlock(std::size_t size) {
  blocks_.push_back(std::make_unique<Row[]>(size));
  blockSize_ = size;
  // used_ counts within the newest block only, which is the one New takes rows from.
  used_ = 0;
}

// Takes a row back for reuse by New. It must be out of rows_ and view_ beforehand, since it loses
// its id and values here.
void DataSet::RowStore::Release(Row* row) {
  row->id = 0;
  // Swapping with an empty vector frees the memory, which clear() would keep.
  std::vector<Variant>().swap(row->values);
  released_.push_back(row);
}

// Makes all rows free at once, after which earlier Row pointers must not be used. A last block of
// up to 4096 rows is kept, so that a dataset opened again and again need not allocate it each
// time; a larger one is given back.
void DataSet::RowStore::Clear() {
  released_.clear();
  if (blocks_.empty()) return;
  if (blockSize_ > kKeptBlockRows) {
    blocks_.clear();
    blockSize_ = used_ = 0;
    return;
  }
  // The last block stays, its rows without values.
  for (std::size_t i = 0; i < used_; ++i) {
    Row& row = blocks_.back()[i];
    row.id = 0;
    std::vector<Variant>().swap(row.values);
  }
  blocks_.erase(blocks_.begin(), blocks_.end() - 1);
  used_ = 0;
}

// ---- DataSet: values --------------------------------------------------------

void DataSet::CheckActive() const {
  if (!Active()) throw DataSetError(Label(name_) + " is closed");
}

// While editing or inserting, the current record is the buffer and not the row under the cursor.
// Null means there is no current record.
const std::vector<Variant>* DataSet::CurrentValues() const {
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return &buffer_;
  if (cursor_ >= 0) return &view_[static_cast<std::size_t>(cursor_)]->values;
  return nullptr;
}

Variant DataSet::CurrentValue(int fieldIndex) const {
  CheckActive();
  const std::vector<Variant>* values = CurrentValues();
  // An open dataset without a current record reads as null for every field and does not throw.
  if (values == nullptr) return Variant();
  return RecordView(*this, *values).Value(fieldIndex);
}

// Puts a value into the edit buffer after converting it to the field's type. The stored row is
// untouched until Post. A value that does not convert is refused, unlike in loading, and the
// buffer keeps its former value.
void DataSet::SetCurrentValue(int fieldIndex, const Variant& value) {
  CheckActive();
  const Field& field = Fields(fieldIndex);
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
    throw DataSetError("cannot set field '" + field.Name() + "': " + Label(name_) +
                       " is not being edited");
  if (field.Kind() != FieldKind::Data)
    throw DataSetError("field '" + field.Name() + "' is a lookup or calculated field");
  Variant converted;
  try {
    converted = Coerce(value, field.Type());
  } catch (const VariantError&) {
    throw DataSetError("field '" + field.Name() + "' cannot hold '" + value.AsText() + "': it is " +
                       TypeName(field.Type()) + " field");
  }
  buffer_[static_cast<std::size_t>(fieldIndex)] = std::move(converted);
  modified_ = true;
  // A record being inserted has no row in the view yet, so there is none to report as changed.
  if (state_ == DataSetState::Edit) NotifyRowChanged(cursor_);
}

// Computes from the values passed in, so a lookup or calculation follows the edit buffer when the
// caller passes that, before anything is posted.
Variant DataSet::ComputedValue(const Field& field, const std::vector<Variant>& values) const {
  if (field.Kind() == FieldKind::Lookup) return LookupValue(field, values);
  if (field.Kind() == FieldKind::Calculated && field.Def().calc)
    return field.Def().calc(RecordView(*this, values));
  return Variant();
}

// Finds the source row whose key equals this record's and returns its result field. The first use,
// and the first after the source's version changed, reads all source rows into a hash map; later
// ones cost a single search. No key, an inactive source or no match gives null.
Variant DataSet::LookupValue(const Field& field, const std::vector<Variant>& values) const {
  if (field.lookupKeyIndex_ < 0) return Variant();
  // Declared out here because `key` may refer to it until the search at the end.
  Variant scratch;
  const Variant& key = RecordView(*this, values).Ref(field.lookupKeyIndex_, scratch);
  const DataSet* source = field.Def().lookup.dataSet;
  if (key.IsNull() || source == nullptr || !source->Active()) return Variant();
  auto& cache = field.cache_;
  if (!cache || cache->source != source || cache->version != source->DataVersion()) {
    // Filled aside and stored only when complete, so an exception from a calculated source field
    // leaves the former cache in place.
    auto fresh = std::make_shared<Field::LookupCache>();
    fresh->source = source;
    fresh->version = source->DataVersion();
    const int keyIndex = source->FieldIndex(field.Def().lookup.lookupKeyField);
    const int resultIndex = source->FieldIndex(field.Def().lookup.resultField);
    if (keyIndex >= 0 && resultIndex >= 0) {
      // Goes through rows_ and not view_: a filter or sort on the source does not affect lookups.
      for (const auto& row : source->rows_) {
        const RecordView view(*source, row->values);
        std::string k = CanonicalKey(view.Value(keyIndex));
        // emplace keeps the entry already there, so for duplicate keys the first row in base order
        // wins. Rows whose canonical key is empty are left out.
        if (!k.empty()) fresh->results.emplace(std::move(k), view.Value(resultIndex));
      }
    }
    cache = std::move(fresh);
  }
  const auto it = cache->results.find(CanonicalKey(key));
  return it == cache->results.end() ? Variant() : it->second;
}

// ---- DataSet: view and cursor -----------------------------------------------

bool DataSet::PassesFilter(const Row& row) const {
  // A filter that is not bound to field indexes cannot be evaluated, so every row passes.
  if (!filtered_ || !filterBound_ || !filter_ || filter_->Empty()) return true;
  return filter_->Matches(RecordView(*this, row.values));
}

// Fills view_ anew from rows_ by filter and sort. It leaves cursor_ alone, which is then an index
// into the old view, so callers must place the cursor again before using it.
void DataSet::RebuildView() {
  view_.clear();
  view_.reserve(rows_.size());
  for (Row* row : rows_)
    if (PassesFilter(*row)) view_.push_back(row);
  if (sort_.empty()) return;

  // Prepare every row's sort values once (lookup and calculated ones are
  // computed here), then sort positions by them.
  const std::size_t n = view_.size(), k = sort_.size();
  std::vector<dataset_internal::SortCell> cells;
  cells.reserve(n * k);
  for (const Row* row : view_) {
    const RecordView view(*this, row->values);
    for (const SortKey& key : sort_) {
      Variant scratch;
      // The cells lie row by row: with k keys, key j of row a is at a * k + j. For two keys, the
      // second key of row 2 is at 5.
      cells.push_back(dataset_internal::MakeSortCell(view.Ref(key.field, scratch)));
    }
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Sorting indexes leaves the cells where they are. The sort is stable, so rows equal in all keys
  // stay in base order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t j = 0; j < k; ++j) {
      const int c = dataset_internal::CompareSortCells(cells[a * k + j], cells[b * k + j]);
      if (c != 0) return c < 0;
    }
    return false;
  });
  std::vector<Row*> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = view_[order[i]];
  view_ = std::move(sorted);
}

// Ends an edit before the cursor moves or the view changes: changes are posted, an untouched
// record is dropped. Post may throw, for a required field or a failed statement, and the calling
// operation then stops with the record still being edited.
void DataSet::CheckBrowseMode() {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  if (modified_)
    Post();
  else
    Cancel();
}

int DataSet::RecordCount() const { return static_cast<int>(view_.size()); }

// Counts from 1; 0 means there is no current record, as cursor_ is -1 then.
int DataSet::RecNo() const { return cursor_ + 1; }

void DataSet::SetCursor(int index) {
  const int size = static_cast<int>(view_.size());
  // Clamping lets callers pass an index that has just gone out of range, as after deleting the
  // last row. An empty view gives -1.
  cursor_ = size == 0 ? -1 : std::clamp(index, 0, size - 1);
}

void DataSet::SetRecNo(int recNo) {
  CheckActive();
  if (recNo < 1 || recNo > static_cast<int>(view_.size()))
    throw DataSetError("record " + std::to_string(recNo) + " does not exist in " + Label(name_));
  CheckBrowseMode();
  cursor_ = recNo - 1;
  bof_ = eof_ = false;
  NotifyCursor();
}

void DataSet::First() {
  CheckActive();
  CheckBrowseMode();
  SetCursor(0);
  bof_ = true;
  eof_ = view_.empty();
  NotifyCursor();
}

void DataSet::Last() {
  CheckActive();
  CheckBrowseMode();
  SetCursor(static_cast<int>(view_.size()) - 1);
  eof_ = true;
  bof_ = view_.empty();
  NotifyCursor();
}

// eof_ becomes true only on trying to go past the last row, not on reaching it. With two rows, the
// first Next moves to the second with eof_ false, and the next one stays there and sets eof_. A
// loop until eof_ thus sees the last row too.
void DataSet::Next() {
  CheckActive();
  CheckBrowseMode();
  if (cursor_ + 1 < static_cast<int>(view_.size())) {
    ++cursor_;
    bof_ = eof_ = false;
    NotifyCursor();
  } else {
    eof_ = true;
    if (!view_.empty()) bof_ = false;
  }
}

// The mirror of Next: bof_ is set when there is no row before the current one, and the cursor then
// stays without a notice to observers.
void DataSet::Prior() {
  CheckActive();
  CheckBrowseMode();
  if (cursor_ > 0) {
    --cursor_;
    bof_ = eof_ = false;
    NotifyCursor();
  } else {
    bof_ = true;
    if (!view_.empty()) eof_ = false;
  }
}

DataSet::Bookmark DataSet::GetBookmark() const {
  CheckActive();
  // 0 stands for no current row. During Insert or Append this is still the row the cursor was on,
  // since the new record has no id before Post.
  return cursor_ < 0 ? 0 : view_[static_cast<std::size_t>(cursor_)]->id;
}

bool DataSet::GotoBookmark(Bookmark bookmark) {
  CheckActive();
  // A pending edit is ended even if the bookmark is then not found. In that case the cursor stays
  // where it is.
  CheckBrowseMode();
  for (std::size_t i = 0; i < view_.size(); ++i) {
    if (view_[i]->id != bookmark) continue;
    cursor_ = static_cast<int>(i);
    bof_ = eof_ = false;
    NotifyCursor();
    return true;
  }
  return false;
}

bool DataSet::BookmarkValid(Bookmark bookmark) const {
  CheckActive();
  return std::any_of(view_.begin(), view_.end(), [&](const Row* r) { return r->id == bookmark; });
}

std::vector<DataSet::Bookmark> DataSet::Bookmarks() const {
  CheckActive();
  std::vector<Bookmark> out;
  out.reserve(view_.size());
  for (const Row* r : view_) out.push_back(r->id);
  return out;
}

Variant DataSet::ValueAtRow(int row, int fieldIndex) const {
  Variant scratch;
  return RefAtRow(row, fieldIndex, scratch);
}

// Reads any row of the view without moving the cursor. The reference is to the row, the edit
// buffer or `scratch`, so it holds only until the data changes or `scratch` goes.
const Variant& DataSet::RefAtRow(int row, int fieldIndex, Variant& scratch) const {
  if (!Active()) CheckActive();
  if (row < 0 || row >= static_cast<int>(view_.size()))
    throw DataSetError("row " + std::to_string(row) + " out of range in " + Label(name_));
  // The row being edited shows its values from the buffer. A record being inserted is in no row
  // and is not seen here.
  const bool editing = state_ == DataSetState::Edit && row == cursor_;
  const std::vector<Variant>& values =
      editing ? buffer_ : view_[static_cast<std::size_t>(row)]->values;
  // A short way for data fields. A bad index fails this test and goes on to Ref, which throws.
  if (fieldIndex >= 0 && fieldIndex < FieldCount() &&
      fields_[static_cast<std::size_t>(fieldIndex)]->Kind() == FieldKind::Data)
    return values[static_cast<std::size_t>(fieldIndex)];
  return RecordView(*this, values).Ref(fieldIndex, scratch);
}

// ---- DataSet: filter, sort, search ------------------------------------------

void DataSet::SetFilter(std::string text) {
  FilterProgram parsed = FilterProgram::Parse(text);
  bool bound = false;
  if (Active() || !fields_.empty()) {
    parsed = parsed.Bound([this](std::string_view n) { return FieldIndex(n); });
    bound = true;
  }
  const bool refresh = Active() && filtered_;
  // A pending edit is posted while the old filter still applies. If that fails, the new filter is
  // not taken.
  if (refresh) CheckBrowseMode();
  filterText_ = std::move(text);
  filter_ = std::make_shared<FilterProgram>(std::move(parsed));
  filterBound_ = bound;
  if (refresh) {
    RebuildView();
    SetCursor(0);
    bof_ = true;
    eof_ = view_.empty();
    NotifyReset();
    NotifyCursor();
  }
}

void DataSet::SetFiltered(bool on) {
  // Catches up on a binding that could not be made before. An unknown field throws here, before
  // filtered_ changes, so filtering stays off. Without fields there is nothing to bind to, and
  // LoadInternal does it strictly once filtering is on.
  if (on && filter_ && !filterBound_ && (Active() || !fields_.empty())) {
    auto bound = std::make_shared<FilterProgram>(
        filter_->Bound([this](std::string_view n) { return FieldIndex(n); }));
    filter_ = std::move(bound);
    filterBound_ = true;
  }
  if (on == filtered_) return;
  if (Active()) CheckBrowseMode();
  filtered_ = on;
  if (Active()) {
    RebuildView();
    // Switching the filter starts again at the first row; the former current row is not sought.
    SetCursor(0);
    bof_ = true;
    eof_ = view_.empty();
    NotifyReset();
    NotifyCursor();
  }
}

// Turns a list of names into field indexes in the order given. With fields Id and Name at 0 and 1,
// "Name;; id" gives {1, 0}. An unknown name throws, so callers resolve their lists before changing
// anything.
std::vector<int> DataSet::ResolveFieldList(std::string_view names) const {
  // The names as SplitNames gives them, read in place.
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view name = names.substr(start, end - start);
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    start = end + 1;
    if (name.empty()) continue;
    const int i = FieldIndex(name);
    if (i < 0) throw DataSetError("field '" + std::string(name) + "' not found in " + Label(name_));
    out.push_back(i);
  }
  return out;
}

// Sets the sort order by field names; an empty list goes back to base order. The names are checked
// now if there are fields, and otherwise at the next load.
void DataSet::SetIndexFieldNames(std::string names) {
  std::vector<SortKey> sort;
  if (!fields_.empty())
    for (int i : ResolveFieldList(names)) sort.push_back(SortKey{i});
  if (Active()) CheckBrowseMode();
  indexFieldNames_ = std::move(names);
  sort_ = std::move(sort);
  if (Active()) {
    // The row is remembered by pointer, as its index changes with the order, and is found again in
    // the new view. It is taken after CheckBrowseMode, since a Post may move the cursor.
    const Row* current = cursor_ >= 0 ? view_[static_cast<std::size_t>(cursor_)] : nullptr;
    RebuildView();
    const auto it = std::find(view_.begin(), view_.end(), current);
    SetCursor(it == view_.end() ? 0 : static_cast<int>(it - view_.begin()));
    NotifyReset();
    NotifyCursor();
  }
}

namespace {
// Compares one field with one wanted value. Null matches null only. The partial match applies to a
// wanted text and compares it with the start of the field's text, so an empty text matches every
// field that is not null.
bool LocateMatch(const Variant& field, const Variant& wanted, const LocateOptions& options) {
  if (wanted.IsNull()) return field.IsNull();
  if (field.IsNull()) return false;
  if (options.partialKey && wanted.type() == Variant::Type::Text) {
    const std::string text = field.AsText();
    const std::string& prefix = wanted.GetText();
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      // Folds ASCII letters only; other characters must agree byte for byte even when case is
      // ignored.
      const char a = options.caseInsensitive ? text::AsciiLower(text[i]) : text[i];
      const char b = options.caseInsensitive ? text::AsciiLower(prefix[i]) : prefix[i];
      if (a != b) return false;
    }
    return true;
  }
  // An empty optional counts as no match, so only a comparison that yields 0 is accepted.
  return CompareValues(field, wanted, options.caseInsensitive) == std::optional<int>(0);
}
}  // namespace

// Moves to the first row of the view that matches all values, searching from the top and not from
// the cursor. Without a match it returns false and the cursor stays, though a pending edit has
// been ended by then.
bool DataSet::Locate(std::string_view fieldNames, const std::vector<Variant>& values,
                     LocateOptions options) {
  CheckActive();
  const std::vector<int> fields = ResolveFieldList(fieldNames);
  if (fields.empty() || fields.size() != values.size())
    throw DataSetError("Locate in " + Label(name_) + " needs one value per field of '" +
                       std::string(fieldNames) + "'");
  CheckBrowseMode();
  for (std::size_t r = 0; r < view_.size(); ++r) {
    const RecordView view(*this, view_[r]->values);
    bool all = true;
    for (std::size_t k = 0; k < fields.size() && all; ++k) {
      Variant scratch;
      all = LocateMatch(view.Ref(fields[k], scratch), values[k], options);
    }
    if (!all) continue;
    cursor_ = static_cast<int>(r);
    bof_ = eof_ = false;
    NotifyCursor();
    return true;
  }
  return false;
}

// Reads a result without moving the cursor or ending an edit. It searches rows_, so rows hidden by
// the filter are found and the first in base order wins. Null can mean no match or a null in the
// matching row.
Variant DataSet::Lookup(std::string_view keyFields, const std::vector<Variant>& values,
                        std::string_view resultField) const {
  CheckActive();
  const std::vector<int> fields = ResolveFieldList(keyFields);
  const int result = FieldByName(resultField).Index();
  if (fields.empty() || fields.size() != values.size())
    throw DataSetError("Lookup in " + Label(name_) + " needs one value per field of '" +
                       std::string(keyFields) + "'");
  const LocateOptions exact{true, false};
  for (const auto& row : rows_) {
    const RecordView view(*this, row->values);
    bool all = true;
    for (std::size_t k = 0; k < fields.size() && all; ++k) {
      Variant scratch;
      all = LocateMatch(view.Ref(fields[k], scratch), values[k], exact);
    }
    if (all) return view.Value(result);
  }
  return Variant();
}

// ---- DataSet: editing -------------------------------------------------------

void DataSet::Edit() {
  CheckActive();
  // A second call must not copy the row again, which would lose changes already made in the
  // buffer.
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
  if (cursor_ < 0) throw DataSetError(Label(name_) + " has no current record to edit");
  // The row keeps its old values until Post: Cancel has nothing to restore, and WriteBack can
  // compare old with new.
  buffer_ = view_[static_cast<std::size_t>(cursor_)]->values;
  modified_ = false;
  state_ = DataSetState::Edit;
  NotifyCursor();
}

// Starts a new record that Post will place before the current row, or at the end if there is none.
// The cursor does not move until then.
void DataSet::Insert() {
  CheckActive();
  CheckBrowseMode();
  buffer_.assign(fields_.size(), Variant());
  modified_ = false;
  insertAtEnd_ = false;
  // Kept as a pointer, because Post needs the row's place in rows_, which differs from its place
  // in view_ under a filter.
  insertBefore_ = cursor_ >= 0 ? view_[static_cast<std::size_t>(cursor_)] : nullptr;
  state_ = DataSetState::Insert;
  NotifyCursor();
}

void DataSet::Append() {
  CheckActive();
  CheckBrowseMode();
  buffer_.assign(fields_.size(), Variant());
  modified_ = false;
  insertAtEnd_ = true;
  insertBefore_ = nullptr;
  state_ = DataSetState::Insert;
  NotifyCursor();
}

void DataSet::Cancel() {
  CheckActive();
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  const bool wasEdit = state_ == DataSetState::Edit;
  buffer_.clear();
  modified_ = false;
  insertBefore_ = nullptr;
  state_ = DataSetState::Browse;
  // Observers may be showing the row with its edited values, so they are told to read it again.
  if (wasEdit) NotifyRowChanged(cursor_);
  NotifyCursor();
}

// Sends one change to the database: both arguments given make an UPDATE, `values` alone an INSERT,
// `original` alone a DELETE. Without a connection or update table it does nothing. Callers run it
// before changing any row, so an exception leaves the data in memory as it was.
void DataSet::WriteBack(const Row* original, const std::vector<Variant>* values) {
  if (connection_ == nullptr || updateTable_.empty()) return;
  using dataset_internal::ColumnValues;
  auto keyValues = [&]() {
    ColumnValues keys;
    for (const std::string& name : SplitNames(updateKeys_)) {
      const int i = FieldIndex(name);
      if (i < 0 || fields_[static_cast<std::size_t>(i)]->Kind() != FieldKind::Data)
        throw DataSetError("key field '" + name + "' of table " + updateTable_ +
                           " is not a data field of " + Label(name_));
      // Taken from the row as stored and not from the buffer, so a record is still found in the
      // table when the edit changes its key.
      keys.emplace_back(fields_[static_cast<std::size_t>(i)]->Name(),
                        original->values[static_cast<std::size_t>(i)]);
    }
    return keys;
  };
  auto notFound = [&](const char* what) {
    return DataSetError("the row to " + std::string(what) + " was not found in table " +
                        updateTable_ + "; it may have been changed or deleted meanwhile");
  };
  if (original != nullptr && values != nullptr) {
    ColumnValues set;
    // Only changed data fields are written, so other columns of the table row are not overwritten
    // with values read earlier. If nothing changed, no statement is sent.
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i]->Kind() == FieldKind::Data && !((*values)[i] == original->values[i]))
        set.emplace_back(fields_[i]->Name(), (*values)[i]);
    if (set.empty()) return;
    const std::string sql = dataset_internal::BuildUpdate(updateTable_, set, keyValues());
    if (connection_->Execute(sql).rowsAffected == 0) throw notFound("update");
  } else if (values != nullptr) {
    ColumnValues columns;
    // Nulls are left out of the INSERT, so the table's own column defaults apply to them.
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i]->Kind() == FieldKind::Data && !(*values)[i].IsNull())
        columns.emplace_back(fields_[i]->Name(), (*values)[i]);
    connection_->Execute(dataset_internal::BuildInsert(updateTable_, columns));
  } else if (original != nullptr) {
    const std::string sql = dataset_internal::BuildDelete(updateTable_, keyValues());
    if (connection_->Execute(sql).rowsAffected == 0) throw notFound("delete");
  }
}

// Ends an edit or insert by checking it, writing it to the database and then storing it in the
// rows. If the check or the statement fails, the state and buffer stay as they are, so the caller
// can correct the values or call Cancel.
void DataSet::Post() {
  CheckActive();
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = *fields_[i];
    // Only null counts as missing; an empty text in a text field passes.
    if (f.Kind() == FieldKind::Data && f.Required() && buffer_[i].IsNull())
      throw DataSetError("field '" + f.Name() + "' must have a value");
  }
  if (state_ == DataSetState::Edit) {
    Row* row = view_[static_cast<std::size_t>(cursor_)];
    WriteBack(row, &buffer_);
    row->values = std::move(buffer_);
    buffer_.clear();
    state_ = DataSetState::Browse;
    modified_ = false;
    dataVersion_ = NextDataVersion();
    // Without a sort, a row that still passes the filter keeps its place, and reporting that
    // single row is enough.
    if (!sort_.empty() || !PassesFilter(*row)) {
      const int old = cursor_;
      RebuildView();
      const auto it = std::find(view_.begin(), view_.end(), row);
      // A row that no longer passes the filter has left the view, so the cursor keeps its index
      // and lands on the row that followed. If it was at 4, the last of five, it is clamped to 3.
      SetCursor(it != view_.end() ? static_cast<int>(it - view_.begin()) : old);
      bof_ = eof_ = view_.empty();
      NotifyReset();
    } else {
      NotifyRowChanged(cursor_);
    }
    NotifyCursor();
    return;
  }

  // Runs before NewRow, so a refused INSERT adds no row.
  WriteBack(nullptr, &buffer_);
  Row* row = NewRow();
  row->values = std::move(buffer_);
  buffer_.clear();
  auto baseAt = rows_.end();
  if (!insertAtEnd_ && insertBefore_ != nullptr)
    baseAt = std::find(rows_.begin(), rows_.end(), insertBefore_);
  rows_.insert(baseAt, row);
  if (sort_.empty()) {
    // The view keeps the base order: place the row without rebuilding.
    if (PassesFilter(*row)) {
      auto viewAt = view_.end();
      // With base rows A, B, C and B filtered out, inserting at C gives A, B, new, C in rows_ and
      // A, new, C in view_, with the cursor at 1. If the new row itself fails the filter, the
      // cursor stays on its old row.
      if (!insertAtEnd_ && insertBefore_ != nullptr)
        viewAt = std::find(view_.begin(), view_.end(), insertBefore_);
      const auto placed = view_.insert(viewAt, row);
      cursor_ = static_cast<int>(placed - view_.begin());
    }
  } else {
    RebuildView();
    const auto it = std::find(view_.begin(), view_.end(), row);
    if (it != view_.end()) cursor_ = static_cast<int>(it - view_.begin());
    SetCursor(cursor_);
  }
  if (cursor_ < 0) SetCursor(0);
  bof_ = eof_ = view_.empty();
  insertBefore_ = nullptr;
  state_ = DataSetState::Browse;
  modified_ = false;
  dataVersion_ = NextDataVersion();
  NotifyReset();
  NotifyCursor();
}

// Removes the current row from the table and from memory. A record being inserted is only
// cancelled, and no stored row is deleted; edits on the current row are dropped first.
void DataSet::Delete() {
  CheckActive();
  if (state_ == DataSetState::Insert) {
    Cancel();
    return;
  }
  if (state_ == DataSetState::Edit) Cancel();
  if (cursor_ < 0) throw DataSetError(Label(name_) + " has no current record to delete");
  Row* row = view_[static_cast<std::size_t>(cursor_)];
  // Comes first, so that the row stays in memory if the database does not delete it.
  WriteBack(row, nullptr);
  view_.erase(view_.begin() + cursor_);
  rows_.erase(std::find(rows_.begin(), rows_.end(), row));
  // Must follow both erasures, because it clears the row and makes it free for reuse.
  store_.Release(row);
  // The same index now holds the following row; after deleting the last one the cursor goes back
  // by one.
  SetCursor(cursor_);
  bof_ = eof_ = view_.empty();
  dataVersion_ = NextDataVersion();
  NotifyReset();
  NotifyCursor();
}

// Empties the memory only: no DELETE is sent, and the dataset stays open with its fields.
void DataSet::EmptyDataSet() {
  CheckActive();
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) Cancel();
  rows_.clear();
  store_.Clear();
  view_.clear();
  cursor_ = -1;
  bof_ = eof_ = true;
  dataVersion_ = NextDataVersion();
  NotifyReset();
  NotifyCursor();
}

// Adds one record from values in the order of the data fields, leaving out computed ones: with a
// lookup field at index 1, two values go to fields 0 and 2. Fewer values leave the rest null, more
// are refused before anything starts.
void DataSet::AppendRecord(const std::vector<Variant>& values) {
  CheckActive();
  std::vector<int> dataFields;
  for (const auto& f : fields_)
    if (f->Kind() == FieldKind::Data) dataFields.push_back(f->Index());
  if (values.size() > dataFields.size())
    throw DataSetError("AppendRecord got " + std::to_string(values.size()) + " values for " +
                       std::to_string(dataFields.size()) + " fields of " + Label(name_));
  Append();
  try {
    for (std::size_t i = 0; i < values.size(); ++i) SetCurrentValue(dataFields[i], values[i]);
    Post();
  } catch (...) {
    // Leaves insert mode, so the failed record is not posted by a later move. It does nothing if
    // Post had finished and the exception came from an observer.
    Cancel();
    throw;
  }
}

// Chooses the table that posts and deletes are written to; a blank name turns that off. The key
// names are resolved only when a statement needs them, so they may be set before the fields exist.
void DataSet::SetUpdateTable(std::string table, std::string keyFields) {
  updateTable_ = TrimBlanks(table);
  updateKeys_ = std::move(keyFields);
}

// ---- DataSet: notifications -------------------------------------------------

void DataSet::AddObserver(DataSetObserver* observer) {
  // Null and repeated observers are ignored, so each is told once. The dataset does not own them.
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void DataSet::RemoveObserver(DataSetObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void DataSet::DisableControls() { ++controlsDisabled_; }

void DataSet::EnableControls() {
  // Calls nest: after two DisableControls only the second EnableControls gets past this line. A
  // surplus call is ignored.
  if (controlsDisabled_ == 0 || --controlsDisabled_ > 0) return;
  // A reset held back is followed by a cursor notice even if none was asked for.
  const bool reset = pendingReset_, cursor = pendingCursor_ || pendingReset_;
  // Cleared before the calls, so that notices held back anew during them are not lost.
  pendingReset_ = pendingCursor_ = false;
  if (reset) NotifyReset();
  if (cursor) NotifyCursor();
}

namespace {
// Calls each observer, going through a copy because a callback may add or remove observers. Each
// is looked up in the live list first, so one that an earlier callback removed, and perhaps
// destroyed, is not called.
template <typename F>
void Tell(const std::vector<DataSetObserver*>& observers, F&& call) {
  const auto copy = observers;
  for (DataSetObserver* o : copy)
    if (std::find(observers.begin(), observers.end(), o) != observers.end()) call(o);
}
}  // namespace

void DataSet::NotifyReset() {
  if (controlsDisabled_ > 0) {
    pendingReset_ = true;
    return;
  }
  Tell(observers_, [this](DataSetObserver* o) { o->DataReset(*this); });
}

void DataSet::NotifyRowChanged(int row) {
  if (row < 0) return;
  if (controlsDisabled_ > 0) {
    // A held-back row change becomes a full reset, because no list of rows is kept and the index
    // may be out of date by the time controls are enabled.
    pendingReset_ = true;
    return;
  }
  Tell(observers_, [this, row](DataSetObserver* o) { o->RowChanged(*this, row); });
}

// Also used when an edit starts or is cancelled, so observers must not conclude that the cursor's
// index has changed.
void DataSet::NotifyCursor() {
  if (controlsDisabled_ > 0) {
    pendingCursor_ = true;
    return;
  }
  Tell(observers_, [this](DataSetObserver* o) { o->CursorMoved(*this); });
}

}  // namespace lis
