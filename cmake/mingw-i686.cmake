# Cross-build for 32-bit Windows with MinGW-w64 (posix threads): the makers' SAT libraries are
# 32-bit DLLs, so the shops' program is a 32-bit process. Programs built here run under Wine.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         -DORVANE_WIN_PREFIX=/opt/orvane-win
#
# ORVANE_WIN_PREFIX holds libpq and Qt built for Windows (scripts/windows.sh builds them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ORVANE_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW}-windres)

if(NOT ORVANE_WIN_PREFIX)
  if(DEFINED ENV{ORVANE_WIN_PREFIX})
    set(ORVANE_WIN_PREFIX $ENV{ORVANE_WIN_PREFIX})
  else()
    set(ORVANE_WIN_PREFIX /opt/orvane-win)
  endif()
endif()
set(ORVANE_WIN_PREFIX ${ORVANE_WIN_PREFIX} CACHE PATH "libpq and Qt built for Windows")
# Try-compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW} ${ORVANE_WIN_PREFIX})
set(CMAKE_PREFIX_PATH ${ORVANE_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery run the programs under Wine.
find_program(ORVANE_WINE wine)
if(ORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_WINE})
endif()

# Qt's tools (moc, rcc, uic) come from the machine's own Qt of the same version.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  execute_process(COMMAND gcc -dumpmachine OUTPUT_VARIABLE ORVANE_HOST_TRIPLE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(QT_HOST_PATH_CMAKE_DIR ${QT_HOST_PATH}/lib/${ORVANE_HOST_TRIPLE}/cmake)
endif()
