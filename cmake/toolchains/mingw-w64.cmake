# Cross toolchain for the GCC C++ ABI: 64-bit Windows PE images built on Linux with MinGW-w64's
# g++ (POSIX threading model, Debian package g++-mingw-w64-x86-64-posix).
#
# Usage:
#   cmake --preset mingw-debug                      (or mingw-release)
#   cmake -S . -B build/x --toolchain cmake/toolchains/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug
# A project using the installed package configures with the copy installed beside it:
#   cmake -S . -B build --toolchain <prefix>/share/orvane_stacktrace/toolchains/mingw-w64.cmake
#         -DCMAKE_PREFIX_PATH=<prefix> -DCMAKE_BUILD_TYPE=Release
#
# Cache variables:
#   ORVANE_MINGW_TRIPLE   tool prefix (default x86_64-w64-mingw32)
#   ORVANE_MINGW_SUFFIX   tool suffix naming the threading model (default -posix)
#
# libstdc++ and libgcc are linked as DLLs, never statically: the throw library reads the C++
# runtime's per-thread state, which it must share with the host program. ORVANE_MINGW_RUNTIME_DIRS
# names the folders that hold those DLLs, for running this project's tests (WINEPATH); the
# installed package gives its consumers the DLLs themselves (orvane::mingw_runtime).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ORVANE_MINGW_TRIPLE "x86_64-w64-mingw32" CACHE STRING "MinGW-w64 tool prefix")
set(ORVANE_MINGW_SUFFIX "-posix" CACHE STRING "MinGW-w64 compiler suffix")

find_program(ORVANE_MINGW_CC ${ORVANE_MINGW_TRIPLE}-gcc${ORVANE_MINGW_SUFFIX})
find_program(ORVANE_MINGW_CXX ${ORVANE_MINGW_TRIPLE}-g++${ORVANE_MINGW_SUFFIX})
find_program(ORVANE_MINGW_RC ${ORVANE_MINGW_TRIPLE}-windres)
foreach(tool ORVANE_MINGW_CC ORVANE_MINGW_CXX ORVANE_MINGW_RC)
  if(NOT ${tool})
    message(FATAL_ERROR "mingw-w64 toolchain: ${tool} not found "
                        "(Debian packages g++-mingw-w64-x86-64-posix, binutils-mingw-w64-x86-64)")
  endif()
endforeach()

set(CMAKE_C_COMPILER "${ORVANE_MINGW_CC}")
set(CMAKE_CXX_COMPILER "${ORVANE_MINGW_CXX}")
set(CMAKE_RC_COMPILER "${ORVANE_MINGW_RC}")
set(CMAKE_FIND_ROOT_PATH "/usr/${ORVANE_MINGW_TRIPLE}")

set(ORVANE_MINGW_RUNTIME_DIRS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${ORVANE_MINGW_CXX}" -print-file-name=${dll}
                  OUTPUT_VARIABLE _orvane_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_orvane_dll}")
    # The compiler names only what it finds itself; libwinpthread lives in the sysroot.
    set(_orvane_dll "${CMAKE_FIND_ROOT_PATH}/lib/${dll}")
  endif()
  if(NOT EXISTS "${_orvane_dll}")
    message(FATAL_ERROR "mingw-w64 toolchain: runtime DLL ${dll} not found "
                        "(Debian packages gcc-mingw-w64-x86-64-posix-runtime, mingw-w64-x86-64-dev)")
  endif()
  get_filename_component(_orvane_dir "${_orvane_dll}" DIRECTORY)
  list(APPEND ORVANE_MINGW_RUNTIME_DIRS "${_orvane_dir}")
endforeach()
list(REMOVE_DUPLICATES ORVANE_MINGW_RUNTIME_DIRS)
set(ORVANE_MINGW_RUNTIME_DIRS "${ORVANE_MINGW_RUNTIME_DIRS}" CACHE INTERNAL "MinGW runtime DLL folders")

# DWARF 4 kept in each image: Wine's dbghelp does not read GCC 12's default DWARF 5.
# CMake appends -O3 -DNDEBUG for Release, -O2 -g -DNDEBUG for RelWithDebInfo.
# Optimised code: no statement frontiers and no location views. With them GCC writes several
# line rows at one address (the statement's, then the call's), and Wine's dbghelp keeps only
# the first: a call was named at the line of the `try` before it, or of a constructor inlined
# just before a throw. Without them the row at a call is the call's own line.
set(_orvane_optimised_lines "-gno-statement-frontiers -gno-variable-location-views")
set(CMAKE_C_FLAGS_DEBUG_INIT "-O0 -g -gdwarf-4")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-O0 -g -gdwarf-4")
foreach(_orvane_config RELEASE RELWITHDEBINFO)
  set(CMAKE_C_FLAGS_${_orvane_config}_INIT "-g -gdwarf-4 ${_orvane_optimised_lines}")
  set(CMAKE_CXX_FLAGS_${_orvane_config}_INIT "-g -gdwarf-4 ${_orvane_optimised_lines}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-shared-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-shared-libgcc")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are found in the sysroot and in the prefixes named by CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
