#pragma once
// What the exports hand over to: the library's lifecycle and the entry of
// each operation, in UTF-8. The exports themselves only guard and convert.

#include <cstdint>
#include <string>

namespace lis {

// Library load and unload (the process-wide work state lives from one to the other).
void OnLibraryLoad();
void OnLibraryUnload();

#ifdef _WIN32
// Windows: the load step (once) and COM for the calling thread, run by
// DoInitializeDLL; the stop, the unload step and COM's release, run by
// DoDestroyDLL. DllMain itself does nothing under the loader lock.
void EnterLibrary();
void LeaveLibrary();
#endif

// Starts the library through LibraryContext::Start; 1 when started, 0 when
// start-up failed. A second call while started changes nothing and returns 1.
std::int32_t InitializeLibrary(std::int32_t reserved);
// Stops the library; does nothing when it is not started.
void DestroyLibrary();
bool LibraryStarted();

// Copies a host text (GBK, may be null) into UTF-8. Bytes that are no GBK
// character are replaced by U+FFFD and reported on the run log, naming the
// argument and the byte offset, so a garbled barcode matches nothing and
// staff can see why.
std::string HostText(const char* argumentName, const char* gbk);

// The operations behind the exports; each returns the export's status. Before
// a successful start (or after the stop) they do nothing and report failure.
std::int32_t SampleSignEntry(const std::string& serialNo, const std::string& operatorName,
                             const std::string& operTime, std::int32_t sickTypeNo);
std::int32_t SampleDispenseEntry(const std::string& serialNo);
std::int32_t SampleDispenseCancelEntry(const std::string& serialNo);
// Shows the dispense result query window (a run-log line when none can be
// made) and returns kModifyResult, whatever the window did.
inline constexpr std::int32_t kModifyResult = -1;
std::int32_t SampleDispenseModifyEntry();

// Records a failure caught at an export's boundary: on the run log when the
// library is started, otherwise on standard error.
void ReportExportFailure(const char* exportName, const char* what) noexcept;

}  // namespace lis
