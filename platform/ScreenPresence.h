#pragma once
// Whether there is a screen to show windows on: the one test that both the
// library (choosing its dialogs at start-up) and the toolkit module (before it
// starts Qt) make, so that the two never disagree. Header only, for the module
// links no layer.
//
// A screen is there when QT_QPA_PLATFORM names a Qt platform (the offscreen
// one included); otherwise, on Linux, when DISPLAY or WAYLAND_DISPLAY is set,
// and on Windows, when the process runs in an interactive window station (a
// user's desktop: a service's station is not one). Under wine the variables
// of Qt arrive with a WINE prefix (WINEQT_QPA_PLATFORM), and every process has
// an interactive station, with or without an X display.

#ifdef _WIN32
#  include <windows.h>
#else
#  include <cstdlib>
#endif

namespace lis {

#ifdef _WIN32

// Whether the variable is set and not empty, in the process's live environment (a host may set it
// with SetEnvironmentVariable).
inline bool EnvironmentNamed(const wchar_t* name) {
  return GetEnvironmentVariableW(name, nullptr, 0) > 1;
}

inline constexpr const char* kNoScreenReason =
    "no interactive window station, and QT_QPA_PLATFORM is unset";

inline bool ScreenAvailable() {
  if (EnvironmentNamed(L"QT_QPA_PLATFORM")) return true;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  const HWINSTA station = GetProcessWindowStation();
  return station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

#else

inline constexpr const char* kNoScreenReason =
    "no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)";

inline bool ScreenAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

#endif

}  // namespace lis
