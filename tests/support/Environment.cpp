#include "tests/support/Environment.h"

#include <cstdlib>
#include <utility>

namespace lis::testing {

void SetEnvironment(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  ::_putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnvironment(const std::string& name) {
#if defined(_WIN32)
  ::_putenv_s(name.c_str(), "");
#else
  ::unsetenv(name.c_str());
#endif
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const char* before = std::getenv(name_.c_str())) before_ = before;
  SetEnvironment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (before_)
    SetEnvironment(name_, *before_);
  else
    UnsetEnvironment(name_);
}

}  // namespace lis::testing
