#pragma once
// What the host program needs of the operating system: loading the library
// as a real host does, GBK for the library's arguments, the environment and
// the command line. HostOsPosix.cpp and HostOsWindows.cpp hold the two sides.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lisdispense.h"

namespace lis::host {

// The exports' types from the public header, with its calling convention.
using InitFn = decltype(&DoInitializeDLL);
using DestroyFn = decltype(&DoDestroyDLL);
using SignFn = decltype(&SampleSign);
using SerialFn = decltype(&SampleDispense);
using ModifyFn = decltype(&SampleDispenseModify);

// The library and its six exports: found by name with dlopen on POSIX, by
// ordinal with LoadLibrary on Windows, as the reception hosts there do.
class Library {
 public:
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  InitFn init = nullptr;
  DestroyFn destroy = nullptr;
  SignFn sign = nullptr;
  SerialFn dispense = nullptr;
  SerialFn cancel = nullptr;
  ModifyFn modify = nullptr;

 private:
  void* handle_ = nullptr;
};

// The library beside the host program (or in the build's library folder).
std::string DefaultLibraryPath();

// UTF-8 to code page 936; throws std::runtime_error for a text GBK cannot hold.
std::string ToGbk(const std::string& utf8);
// Code page 936 to UTF-8; bytes that are no character are dropped or replaced.
std::string FromGbk(const std::string& gbk);

// Sets an environment variable for the library, as a host does before it starts it.
void SetHostEnvironment(const char* name, const std::string& value);
// The value of an environment variable; empty when unset.
std::string HostEnvironment(const char* name);

// The command line as UTF-8 texts (on Windows from the wide-character command line).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace lis::host
