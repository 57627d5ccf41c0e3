# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads), linked statically, with the
# libraries that scripts/windows/build_deps.sh staged in LAUNCHER_WINDOWS_PREFIX. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

# One self-contained .exe per program: no MinGW runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT LAUNCHER_WINDOWS_PREFIX AND DEFINED ENV{LAUNCHER_WINDOWS_PREFIX})
  set(LAUNCHER_WINDOWS_PREFIX "$ENV{LAUNCHER_WINDOWS_PREFIX}")
endif()
set(LAUNCHER_WINDOWS_PREFIX "${LAUNCHER_WINDOWS_PREFIX}" CACHE PATH "Staged Windows libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LAUNCHER_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${LAUNCHER_WINDOWS_PREFIX}" /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the staged libraries, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${LAUNCHER_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

find_program(LAUNCHER_WINE NAMES wine wine64)
if(LAUNCHER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${LAUNCHER_WINE}")
endif()

set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/mingw-static-libraries.cmake")
