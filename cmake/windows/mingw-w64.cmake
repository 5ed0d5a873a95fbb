# Cross-compiling for Windows x64 with Debian's mingw-w64, in its POSIX-threads flavour (the
# win32 flavour has no std::thread, std::mutex or std::condition_variable).
# SARN_WINDOWS_PREFIX (a cache variable or the environment) is the folder the cross-built
# dependencies are installed into; CMake finds libraries, headers and packages only there and
# in the toolchain's own folder, never on the Linux host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(SARN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SARN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SARN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SARN_MINGW_TRIPLE}-windres)

if(NOT SARN_WINDOWS_PREFIX AND DEFINED ENV{SARN_WINDOWS_PREFIX})
  set(SARN_WINDOWS_PREFIX "$ENV{SARN_WINDOWS_PREFIX}")
endif()
# try_compile projects read the toolchain file again: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SARN_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${SARN_MINGW_TRIPLE} ${SARN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
