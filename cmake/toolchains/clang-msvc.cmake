# Cross toolchain for the MSVC C++ ABI: 64-bit Windows PE images built on Linux with clang
# (target x86_64-pc-windows-msvc) and lld-link, against Wine's Windows and C runtime headers and
# Wine's PE import libraries.
#
# Usage:
#   cmake --preset msvc-debug                       (or msvc-release)
#   cmake -S . -B build/x --toolchain cmake/toolchains/clang-msvc.cmake -DCMAKE_BUILD_TYPE=Debug
# A project using the installed package configures with the copy installed beside it:
#   cmake -S . -B build --toolchain <prefix>/share/orvane_stacktrace/toolchains/clang-msvc.cmake
#         -DCMAKE_PREFIX_PATH=<prefix> -DCMAKE_BUILD_TYPE=Release
#
# Cache variables, to point at other installs:
#   ORVANE_LLVM_SUFFIX    suffix of the LLVM tools (default "-14": clang++-14, lld-link-14)
#   ORVANE_WINE_INCLUDE   Wine's include root, holding windows/ and msvcrt/
#                         (default /usr/include/wine/wine, Debian package libwine-dev)
#   ORVANE_WINE_LIBDIR    Wine's PE import libraries lib*.a
#                         (default /usr/lib/x86_64-linux-gnu/wine/x86_64-windows, libwine-dev)
#   ORVANE_EXTERN_C_NOUNWIND
#                         ON (default): extern "C" functions are taken not to throw, as with
#                         MSVC's /EHsc; OFF: they may throw, as with /EHs. Read when a build
#                         folder is first configured (it sets the initial CMAKE_CXX_FLAGS).
#
# What this target lacks, and where it comes from instead:
#   - no C++ standard library: code built here uses C headers and the Windows API only;
#   - no static CRT: the start-up code a module needs (entry points, static initialisers, exit
#     list, static TLS, thread_local destructors) is the project's own runtime/ folder, which
#     the project links into every image built with this toolchain (ORVANE_MSVC_RUNTIME).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ORVANE_LLVM_SUFFIX "-14" CACHE STRING "Version suffix of clang and lld-link")
set(ORVANE_WINE_INCLUDE "/usr/include/wine/wine" CACHE PATH "Wine's include root")
set(ORVANE_WINE_LIBDIR "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows" CACHE PATH
    "Wine's PE import libraries")
set(ORVANE_EXTERN_C_NOUNWIND ON CACHE BOOL
    "extern \"C\" functions do not throw (/EHsc); OFF: they may (/EHs)")

find_program(ORVANE_CLANGXX clang++${ORVANE_LLVM_SUFFIX})
find_program(ORVANE_CLANG clang${ORVANE_LLVM_SUFFIX})
find_program(ORVANE_LLD_LINK lld-link${ORVANE_LLVM_SUFFIX})
find_program(ORVANE_LLVM_RC llvm-rc${ORVANE_LLVM_SUFFIX})
foreach(tool ORVANE_CLANGXX ORVANE_CLANG ORVANE_LLD_LINK)
  if(NOT ${tool})
    message(FATAL_ERROR "clang-msvc toolchain: ${tool} not found "
                        "(Debian packages clang${ORVANE_LLVM_SUFFIX} and lld${ORVANE_LLVM_SUFFIX})")
  endif()
endforeach()
foreach(dir "${ORVANE_WINE_INCLUDE}/windows/windows.h" "${ORVANE_WINE_INCLUDE}/msvcrt/stdio.h"
            "${ORVANE_WINE_LIBDIR}/libkernel32.a")
  if(NOT EXISTS "${dir}")
    message(FATAL_ERROR "clang-msvc toolchain: ${dir} not found (Debian package libwine-dev)")
  endif()
endforeach()

set(CMAKE_C_COMPILER "${ORVANE_CLANG}")
set(CMAKE_CXX_COMPILER "${ORVANE_CLANGXX}")
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER "${ORVANE_LLD_LINK}")
if(ORVANE_LLVM_RC)
  set(CMAKE_RC_COMPILER "${ORVANE_LLVM_RC}")
endif()

# The compiler check links nothing: a program needs the project's own start-up code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# /MD would name a default library (msvcrt.lib) that does not exist here; the runtime is
# chosen explicitly below.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

execute_process(COMMAND "${ORVANE_CLANGXX}" -print-resource-dir
                OUTPUT_VARIABLE _orvane_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)

# -nostdinc: only clang's own headers, then Wine's C runtime and Windows headers.
# _InterlockedCompareExchange128: Wine's winnt.h defines it, clang has it as a builtin.
# -fexternc-nounwind: what /EHsc implies (ORVANE_EXTERN_C_NOUNWIND); without it every image
#   imports the C++ frame handler, and a try block around a call to an extern "C" function is
#   kept (/EHs).
# -fms-compatibility-version=19.29: on-demand thread_local initialisation, so that threads that
#   existed before a DLL was loaded still register their thread_local destructors.
# -fno-stack-protector (/GS-): the security-cookie support of the static CRT is absent.
set(_orvane_flags
  "-nostdinc -isystem ${_orvane_resource_dir}/include"
  "-isystem ${ORVANE_WINE_INCLUDE}/msvcrt -isystem ${ORVANE_WINE_INCLUDE}/windows"
  "-D_InterlockedCompareExchange128=orvane_wine_InterlockedCompareExchange128"
  "-fms-compatibility-version=19.29 -fno-stack-protector -fuse-ld=lld-link${ORVANE_LLVM_SUFFIX}"
  "-Wno-unused-command-line-argument")
string(JOIN " " _orvane_flags ${_orvane_flags})
set(CMAKE_C_FLAGS_INIT "${_orvane_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_orvane_flags} -fexceptions -fcxx-exceptions")
if(ORVANE_EXTERN_C_NOUNWIND)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -Xclang -fexternc-nounwind")
endif()

# Debug information as CodeView in a PDB beside each image, which Wine's dbghelp reads too.
# CMake appends its own optimisation flags (-O0 for Debug, -O3 -DNDEBUG for Release, -O2 -g
# -DNDEBUG for RelWithDebInfo, -Os -DNDEBUG for MinSizeRel).
foreach(_orvane_config DEBUG RELEASE RELWITHDEBINFO)
  set(CMAKE_C_FLAGS_${_orvane_config}_INIT "-g -gcodeview")
  set(CMAKE_CXX_FLAGS_${_orvane_config}_INIT "-g -gcodeview")
endforeach()

# No default libraries: each image names Wine's import libraries by full path (lld-link does not
# search lib*.a names).
set(_orvane_link "-nostdlib -Wl,/nodefaultlib -Wl,/debug:full")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_orvane_link} -Wl,/entry:mainCRTStartup -Wl,/subsystem:console")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_orvane_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_orvane_link}")

# Every image imports kernel32, the C++ exception support (vcruntime140) and the C runtime
# (ucrtbase) from Wine's import libraries. vcruntime140 comes first: names both export (such as
# __current_exception) must bind to the C++ runtime whose per-thread state the host shares.
set(_orvane_std_libs "")
foreach(lib kernel32 vcruntime140 ucrtbase)
  string(APPEND _orvane_std_libs " \"${ORVANE_WINE_LIBDIR}/lib${lib}.a\"")
endforeach()
set(CMAKE_C_STANDARD_LIBRARIES "${_orvane_std_libs}" CACHE STRING "Libraries linked into every image")
set(CMAKE_CXX_STANDARD_LIBRARIES "${_orvane_std_libs}" CACHE STRING "Libraries linked into every image")

set(ORVANE_MSVC_RUNTIME ON CACHE INTERNAL "Link the project's start-up runtime into every image")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
