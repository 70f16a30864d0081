#pragma once
// The functions a T-SQL text may call. SQL Server's built-in functions
// (isnull, len, right, CHARINDEX, ...) belong to the layer: it translates
// them itself (Functions.cpp). The database's own functions, called as
// dbo.<name>, belong to the backend that provides them: it registers each in
// a FunctionTable, and the translator finds it there through its
// SchemaSource (Translator.h).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/tsql/Values.h"

namespace lis::db::tsql {

// A function of the database that the backend runs as a SQL function of its
// own: dbo.<name>(a, b) becomes <sql>(a, b), each argument converted to a
// text first (the functions declare varchar parameters). Only its value
// counts, so a text literal passed to it records no length.
struct SqlFunction {
  std::string name;       // as T-SQL calls it, without dbo.; any case matches
  std::size_t arity = 0;  // the number of arguments it takes
  SqlType result;         // the type of its value
  std::string sql;        // the SQL function the call becomes
};

class FunctionTable {
 public:
  // Adds `f`; a function already registered under that name is replaced.
  void Register(SqlFunction f);
  // The function of that name without regard to case, or nullptr.
  const SqlFunction* Find(std::string_view name) const;

 private:
  std::vector<SqlFunction> functions_;
};

}  // namespace lis::db::tsql
