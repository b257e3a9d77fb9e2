# MinGW-w64's C++ runtime DLLs as imported targets, so that $<TARGET_RUNTIME_DLLS:app> names them
# and a program can ship them beside itself (no PATH or WINEPATH entry needed):
#   orvane::mingw_runtime   links orvane::mingw_libstdcxx, orvane::mingw_libgcc_s_seh and
#                           orvane::mingw_libwinpthread; every library target of the package
#                           links it.
# Found from the consumer's own compiler, at its configure time: the DLLs must be the ones its
# program is linked against. Each path is a cache variable (ORVANE_MINGW_<NAME>_DLL and
# ORVANE_MINGW_<NAME>_IMPLIB) that can be given on the command line instead.
if(TARGET orvane::mingw_runtime)
  return()
endif()

set(_orvane_cc "${CMAKE_CXX_COMPILER}")
if(NOT _orvane_cc)
  set(_orvane_cc "${CMAKE_C_COMPILER}")
endif()
set(_orvane_dirs "")
if(_orvane_cc)
  # The compiler's library folders hold the DLLs in a cross install (libwinpthread in the
  # sysroot's lib/, which -print-file-name does not name); a native install keeps them beside
  # the compiler.
  execute_process(COMMAND "${_orvane_cc}" -print-search-dirs
                  OUTPUT_VARIABLE _orvane_out ERROR_QUIET RESULT_VARIABLE _orvane_rc)
  if(_orvane_rc EQUAL 0 AND _orvane_out MATCHES "(^|\n)libraries: =([^\n]*)")
    set(_orvane_list "${CMAKE_MATCH_2}")
    if(NOT CMAKE_HOST_WIN32)
      string(REPLACE ":" ";" _orvane_list "${_orvane_list}")
    endif()
    foreach(_orvane_dir IN LISTS _orvane_list)
      get_filename_component(_orvane_dir "${_orvane_dir}" REALPATH)
      list(APPEND _orvane_dirs "${_orvane_dir}")
    endforeach()
  endif()
  get_filename_component(_orvane_dir "${_orvane_cc}" DIRECTORY)
  list(APPEND _orvane_dirs "${_orvane_dir}")
  list(REMOVE_DUPLICATES _orvane_dirs)
endif()

set(_orvane_missing "")
# name;DLL;import library
foreach(_orvane_entry "LIBSTDCXX;libstdc++-6.dll;libstdc++.dll.a" "LIBGCC_S_SEH;libgcc_s_seh-1.dll;libgcc_s.a"
                      "LIBWINPTHREAD;libwinpthread-1.dll;libwinpthread.dll.a")
  list(GET _orvane_entry 0 _orvane_name)
  list(GET _orvane_entry 1 _orvane_dll)
  list(GET _orvane_entry 2 _orvane_implib)
  # Not re-rooted: a cross toolchain's CMAKE_FIND_ROOT_PATH would move these absolute folders.
  find_file(ORVANE_MINGW_${_orvane_name}_DLL NAMES ${_orvane_dll} PATHS ${_orvane_dirs}
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH DOC "MinGW-w64 runtime DLL ${_orvane_dll}")
  find_file(ORVANE_MINGW_${_orvane_name}_IMPLIB NAMES ${_orvane_implib} PATHS ${_orvane_dirs}
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH DOC "Import library of ${_orvane_dll}")
  if(NOT ORVANE_MINGW_${_orvane_name}_DLL)
    list(APPEND _orvane_missing "${_orvane_dll} (ORVANE_MINGW_${_orvane_name}_DLL)")
  endif()
  if(NOT ORVANE_MINGW_${_orvane_name}_IMPLIB)
    list(APPEND _orvane_missing "${_orvane_implib} (ORVANE_MINGW_${_orvane_name}_IMPLIB)")
  endif()
endforeach()

if(_orvane_missing)
  list(JOIN _orvane_missing ", " _orvane_missing)
  list(JOIN _orvane_dirs "\n    " _orvane_dirs)
  string(CONCAT orvane_stacktrace_NOT_FOUND_MESSAGE
      "MinGW-w64 runtime not found: ${_orvane_missing}. A program using orvane_stacktrace "
      "(GCC C++ ABI) needs these DLLs beside it. Searched the folders of the compiler "
      "'${_orvane_cc}':\n    ${_orvane_dirs}\nGive the paths in the cache variables named, or "
      "install the compiler's runtime (Debian: gcc-mingw-w64-x86-64-posix-runtime, "
      "mingw-w64-x86-64-dev).")
  set(orvane_stacktrace_FOUND FALSE)
else()
  add_library(orvane::mingw_runtime INTERFACE IMPORTED)
  foreach(_orvane_entry "LIBSTDCXX;libstdcxx" "LIBGCC_S_SEH;libgcc_s_seh" "LIBWINPTHREAD;libwinpthread")
    list(GET _orvane_entry 0 _orvane_name)
    list(GET _orvane_entry 1 _orvane_target)
    add_library(orvane::mingw_${_orvane_target} SHARED IMPORTED)
    set_target_properties(orvane::mingw_${_orvane_target} PROPERTIES
      IMPORTED_LOCATION "${ORVANE_MINGW_${_orvane_name}_DLL}"
      IMPORTED_IMPLIB "${ORVANE_MINGW_${_orvane_name}_IMPLIB}")
    set_property(TARGET orvane::mingw_runtime APPEND PROPERTY
                 INTERFACE_LINK_LIBRARIES orvane::mingw_${_orvane_target})
  endforeach()
  # The package's imported targets; a build tree's aliases are linked by its own CMakeLists.
  foreach(_orvane_target frames throwtrace_entry throwtrace symbols)
    if(TARGET orvane::${_orvane_target})
      get_target_property(_orvane_aliased orvane::${_orvane_target} ALIASED_TARGET)
      if(NOT _orvane_aliased)
        set_property(TARGET orvane::${_orvane_target} APPEND PROPERTY
                     INTERFACE_LINK_LIBRARIES orvane::mingw_runtime)
      endif()
    endif()
  endforeach()
endif()

foreach(_orvane_var cc dirs dir out rc list missing entry name dll implib target aliased)
  unset(_orvane_${_orvane_var})
endforeach()
