/*
 * Asks the dynamic linker which loaded file holds ModuleFolder's own address and returns that
 * file's folder.
 */
#include <dlfcn.h>

#include <QFileInfo>

#include "ui/ModuleFolder.h"

namespace lis::ui {

QString ModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || !info.dli_fname) return {};
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

}  // namespace lis::ui
