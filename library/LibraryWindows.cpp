// The library's load and unload on Windows. Nothing runs in DllMain: work
// under the loader lock can deadlock the host (another thread's DLL load, a
// COM call, a thread start). The exports run the steps instead, on the host's
// thread.

#include <objbase.h>
#include <windows.h>

#include "library/Library.h"

namespace lis {
namespace {

bool g_loaded = false;
// Whether this thread's COM initialisation is ours to release.
thread_local bool t_comOurs = false;

}  // namespace

void EnterLibrary() {
  if (!g_loaded) {
    OnLibraryLoad();
    g_loaded = true;
  }
  if (!t_comOurs) {
    // S_FALSE: already initialised on this thread, which still counts once.
    // RPC_E_CHANGED_MODE: the host chose the other model; that one stays.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    t_comOurs = hr == S_OK || hr == S_FALSE;
  }
}

void LeaveLibrary() {
  OnLibraryUnload();  // stops the library first when it is started
  g_loaded = false;
  if (t_comOurs) {
    CoUninitialize();
    t_comOurs = false;
  }
}

}  // namespace lis

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
