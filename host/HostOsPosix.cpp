// The host program's operating-system side on POSIX.

#include <dlfcn.h>
#include <iconv.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/HostOs.h"

namespace lis::host {
namespace {

// Looks an export up by name and throws when it is absent, so a constructed Library has no null
// function pointer.
template <typename Fn>
Fn Resolve(void* handle, const char* name) {
  void* sym = dlsym(handle, name);
  if (!sym) throw std::runtime_error(std::string("export missing: ") + name);
  return reinterpret_cast<Fn>(sym);
}

// Converts with iconv; `strict` refuses input that does not convert whole.
std::string Convert(const char* to, const char* from, const std::string& text, bool strict) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  // A two-byte GBK character takes at most three bytes in UTF-8: 4 bytes holding two such
  // characters become 6, and the buffer has 12.
  std::string out(text.size() * 2 + 4, '\0');
  char* src = const_cast<char*>(text.data());
  std::size_t srcLeft = text.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (strict && rc == static_cast<std::size_t>(-1))
    throw std::runtime_error("argument is not representable in GBK: " + text);
  // iconv lowers dstLeft by what it writes, so this cuts the buffer to the bytes produced.
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace

Library::Library(const std::string& path) {
  // RTLD_NOW reports unresolved symbols here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols from serving other libraries.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(std::string("cannot load library: ") + dlerror());
  init = Resolve<InitFn>(handle_, "DoInitializeDLL");
  destroy = Resolve<DestroyFn>(handle_, "DoDestroyDLL");
  sign = Resolve<SignFn>(handle_, "SampleSign");
  dispense = Resolve<SerialFn>(handle_, "SampleDispense");
  cancel = Resolve<SerialFn>(handle_, "SampleDispenseCancel");
  modify = Resolve<ModifyFn>(handle_, "SampleDispenseModify");
}

Library::~Library() {
  if (handle_) dlclose(handle_);
}

// For /b/host/program this tries /b/host/liblisdispense.so, then /b/library/liblisdispense.so.
std::string DefaultLibraryPath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // With the error code a failed read gives an empty path instead of an exception.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = exe.parent_path();
  for (const fs::path& candidate :
       {dir / "liblisdispense.so", dir.parent_path() / "library" / "liblisdispense.so"})
    if (fs::exists(candidate)) return candidate.string();
  // A name without a slash makes dlopen use its own search path.
  return "liblisdispense.so";
}

std::string ToGbk(const std::string& utf8) { return Convert("CP936", "UTF-8", utf8, true); }

std::string FromGbk(const std::string& gbk) { return Convert("UTF-8", "CP936", gbk, false); }

void SetHostEnvironment(const char* name, const std::string& value) {
  // The 1 replaces a value that is already set.
  setenv(name, value.c_str(), 1);
}

std::string HostEnvironment(const char* name) {
  // getenv gives null for an unset variable, which must not reach the string constructor.
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // The arguments are passed on byte for byte, so they are UTF-8 only if the caller's shell
  // supplies UTF-8.
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace lis::host
