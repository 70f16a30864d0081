#include "tests/support/Environment.h"

#ifdef _WIN32
#  include <process.h>
#  include <windows.h>

#  include "platform/WideText.h"
#else
#  include <unistd.h>
#endif

#include <cstdlib>
#include <utility>

namespace lis::testing {
namespace {

// The variable's value now, or nothing when it is not set. On Windows from
// the process's live environment, which is where the library reads it.
std::optional<std::string> CurrentValue(const std::string& name) {
#if defined(_WIN32)
  const std::wstring wideName = Widen(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length);
  return Narrow(value);
#else
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
#endif
}

}  // namespace

void SetEnvironment(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  // The C runtime's copy for getenv, then the process's environment with the
  // exact UTF-8 text (the runtime would pass it through the ANSI code page),
  // as a host sets it with SetEnvironmentVariable.
  ::_putenv_s(name.c_str(), value.c_str());
  SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnvironment(const std::string& name) {
#if defined(_WIN32)
  ::_putenv_s(name.c_str(), "");
  SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
#else
  ::unsetenv(name.c_str());
#endif
}

long ProcessId() {
#if defined(_WIN32)
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(::getpid());
#endif
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)), before_(CurrentValue(name_)) {
  SetEnvironment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (before_)
    SetEnvironment(name_, *before_);
  else
    UnsetEnvironment(name_);
}

}  // namespace lis::testing
