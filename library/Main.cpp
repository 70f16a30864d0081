// The six exports: copy and convert the host's arguments, hand over to the
// library's operations, and turn every failure into the export's status.

#include <exception>
#include <string>

#include "library/Library.h"
#include "lisdispense.h"

namespace {

// Runs `body` and maps anything it throws to `onFailure`: nothing raised in
// the library may reach the host.
template <typename Result, typename Body>
Result Guarded(const char* exportName, Result onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    lis::ReportExportFailure(exportName, e.what());
  } catch (...) {
    lis::ReportExportFailure(exportName, "unknown error");
  }
  return onFailure;
}

#ifndef _WIN32
// The shared object's load and unload steps. On Windows nothing runs under the
// loader lock: there DoInitializeDLL and DoDestroyDLL run them (LibraryWindows.cpp).
__attribute__((constructor)) void LibraryLoaded() noexcept {
  Guarded("load", 0, [] {
    lis::OnLibraryLoad();
    return 0;
  });
}

__attribute__((destructor)) void LibraryUnloaded() noexcept {
  Guarded("unload", 0, [] {
    lis::OnLibraryUnload();
    return 0;
  });
}
#endif

}  // namespace

extern "C" {

int32_t LISD_CALL DoInitializeDLL(int32_t reserved) {
  return Guarded("DoInitializeDLL", int32_t{0}, [&] {
#ifdef _WIN32
    lis::EnterLibrary();
#endif
    return lis::InitializeLibrary(reserved);
  });
}

uint8_t LISD_CALL DoDestroyDLL(void) {
  Guarded("DoDestroyDLL", 0, [] {
#ifdef _WIN32
    lis::LeaveLibrary();
#else
    lis::DestroyLibrary();
#endif
    return 0;
  });
  return 1;
}

int32_t LISD_CALL SampleSign(const char* serialNo, const char* operatorName, const char* operTime,
                             int32_t sickTypeNo) {
  return Guarded("SampleSign", int32_t{-1}, [&] {
    return lis::SampleSignEntry(lis::HostText("SerialNo", serialNo),
                                lis::HostText("Operator", operatorName),
                                lis::HostText("OperTime", operTime), sickTypeNo);
  });
}

int32_t LISD_CALL SampleDispense(const char* serialNo) {
  return Guarded("SampleDispense", int32_t{-1},
                 [&] { return lis::SampleDispenseEntry(lis::HostText("SerialNo", serialNo)); });
}

int32_t LISD_CALL SampleDispenseCancel(const char* serialNo) {
  return Guarded("SampleDispenseCancel", int32_t{-1}, [&] {
    return lis::SampleDispenseCancelEntry(lis::HostText("SerialNo", serialNo));
  });
}

int32_t LISD_CALL SampleDispenseModify(void) {
  return Guarded("SampleDispenseModify", lis::kModifyResult,
                 [] { return lis::SampleDispenseModifyEntry(); });
}

}  // extern "C"
