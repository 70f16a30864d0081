#pragma once
// The library context: what the library holds between a successful start
// (DoInitializeDLL) and the stop (DoDestroyDLL). It owns the data module and
// with it the database connection, the lookup data and the node's parameters;
// the message boxes and windows (the Dialogs implementation and the engine's
// window factories); and the engine's work state when the library load has
// not made one. The library, the tests and the benchmarks all start through
// LibraryContext::Start.
//
// The parts below library/ reach the started context's pieces through their
// own accessors (dmMain(), SharedConnection(), CurrentDialogs(),
// DispenseWorkState()); the context sets them when it has started and clears
// them when it stops, so that nothing outlives its owner.

#include <memory>
#include <string>

#include "platform/Dialogs.h"
#include "startup/DataModule.h"

namespace lis {

// How a start ended.
enum class StartStatus {
  Started,       // every step ran; the context is returned
  NoConnection,  // no database connection (the steps have logged why)
  Failed,        // a later step ended start-up (logged by the step, or the error's text)
};

// What a start takes from its caller.
// When set and not empty, stands for "UserInterface" of section "LocalConfig".
inline constexpr const char* kUserInterfaceEnvironment = "LISDISPENSE_USER_INTERFACE";

// "UserInterface" as a start sees it: kUserInterfaceEnvironment when set, else
// the value in the settings file `ini` ("auto" when missing).
std::string UserInterfaceSetting(const std::string& ini);

struct LibraryOptions {
  // The message boxes and windows. Empty: the non-interactive ones, which write
  // each box to the run log and answer it with its default button, or with
  // Yes/OK when "AutoConfirm" of section "LocalConfig" is "1"; on Linux the
  // Qt module's message boxes instead when "UserInterface" asks for a screen.
  std::unique_ptr<Dialogs> dialogs;
  // Where the Qt module is looked for; empty: the library's own folder.
  std::string uiModuleFolder;
};

class LibraryContext {
 public:
  // Starts the library's parts in this order: the data module's creation step
  // (settings state and working folders), the dialogs, the database
  // connection, the lookup data, the node parameters, the dispense type. On
  // success `*context` holds the started context and Started is returned; the
  // engine's windows are then installed on the window route and a work state
  // exists (made here when there was none). On failure `*context` is empty and
  // nothing of the start stays installed. Errors that are no std::exception go
  // through to the caller.
  static StartStatus Start(LibraryOptions options, std::unique_ptr<LibraryContext>* context);

  // Stops: removes the engine's windows and the dialogs, clears the data
  // module's accessor, frees a work state made by Start, and frees the data
  // module, which closes the connection.
  ~LibraryContext();
  LibraryContext(const LibraryContext&) = delete;
  LibraryContext& operator=(const LibraryContext&) = delete;

  TdmMain& DataModule() { return *dm_; }

 private:
  LibraryContext() = default;
  // Undoes what `Start` installed so far; the destructor's work.
  void Stop() noexcept;

  std::unique_ptr<TdmMain> dm_;
  bool ownsWorkState_ = false;
  bool dialogsInstalled_ = false;
  bool windowsInstalled_ = false;
};

}  // namespace lis
