#pragma once
// Environment variables a test sets for the code under test, given back as
// they were when the test is done.

#include <optional>
#include <string>

namespace lis::testing {

// Sets `name` to `value` for the life of the object; restores the earlier
// value (or its absence) on every way out.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value);
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// Sets or removes a variable for the rest of the process. On Windows in the
// process's environment as a host sets it (SetEnvironmentVariable), which is
// where the library reads it, and in the C runtime's copy.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// This process's number, for names that must differ between test programs
// running at the same time.
long ProcessId();

}  // namespace lis::testing
