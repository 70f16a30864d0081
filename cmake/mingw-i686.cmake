# Cross-builds for 32-bit Windows with Debian's mingw-w64 toolchain, posix
# thread variant (the win32 variant has no std::thread or std::mutex).
#
# Libraries built for Windows are looked for only in the mingw sysroot and in
# the folders listed in LISD_WIN_PREFIXES (the dependency cache that
# scripts/install-windows-deps.sh fills); never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LISD_WIN_TRIPLET i686-w64-mingw32)

find_program(CMAKE_C_COMPILER ${LISD_WIN_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${LISD_WIN_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${LISD_WIN_TRIPLET}-windres REQUIRED)
find_program(CMAKE_AR ${LISD_WIN_TRIPLET}-ar REQUIRED)
find_program(CMAKE_RANLIB ${LISD_WIN_TRIPLET}-ranlib REQUIRED)

# Passed on to try_compile projects, which see only the toolchain file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LISD_WIN_PREFIXES)
if(NOT LISD_WIN_PREFIXES AND DEFINED ENV{LISD_WIN_PREFIXES})
  set(LISD_WIN_PREFIXES "$ENV{LISD_WIN_PREFIXES}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${LISD_WIN_TRIPLET} ${LISD_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libstdc++, libgcc, winpthread) is linked into every
# program and DLL, so that they need only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under wine, unless LISD_WINE is set to OFF: on a machine
# that cannot run 32-bit programs the build makes them without running them.
find_program(LISD_WINE wine)
if(LISD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LISD_WINE})
endif()
