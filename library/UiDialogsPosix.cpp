// Loading the Qt module with dlopen from the library's own folder.

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "library/UiDialogs.h"

namespace lis {
namespace {

// The folder of the file this code was loaded from (the shared library, or
// the program that links the library statically).
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return ".";
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

}  // namespace

LisdUiMakeDialogs LoadUiModuleEntry(const std::string& folder, std::string* reason) {
  const std::string file =
      (std::filesystem::path(folder.empty() ? OwnFolder() : folder) / kUiModuleFile).string();
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* error = dlerror();
    *reason = error ? error : file;
    return nullptr;
  }
  auto make = reinterpret_cast<LisdUiMakeDialogs>(dlsym(module, LISD_UI_ENTRY_NAME));
  if (!make) *reason = file + ": no entry " LISD_UI_ENTRY_NAME;
  return make;
}

}  // namespace lis
