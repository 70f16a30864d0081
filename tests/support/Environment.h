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

// Sets or removes a variable for the rest of the process.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

}  // namespace lis::testing
