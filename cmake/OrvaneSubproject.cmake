# A parent project that builds this one (add_subdirectory, FetchContent) gets the targets the
# installed package gives: the libraries' orvane:: aliases, orvane::msvc_runtime in the clang cross
# build (runtime/), and with MinGW-w64 the C++ runtime's DLLs as targets (orvane::mingw_runtime,
# found from the parent's compiler as the package's config finds them), so that
# $<TARGET_RUNTIME_DLLS:app> lists them with the library's.
if(PROJECT_IS_TOP_LEVEL OR NOT WIN32 OR ORVANE_MSVC_ABI)
  return()
endif()
include("${PROJECT_SOURCE_DIR}/cmake/orvane_stacktrace-mingw-runtime.cmake")
if(DEFINED orvane_stacktrace_FOUND AND NOT orvane_stacktrace_FOUND)
  message(FATAL_ERROR "${orvane_stacktrace_NOT_FOUND_MESSAGE}")
endif()
foreach(target mingw_runtime mingw_libstdcxx mingw_libgcc_s_seh mingw_libwinpthread)
  set_property(TARGET orvane::${target} PROPERTY IMPORTED_GLOBAL TRUE)
endforeach()
foreach(target frames throwtrace symbols crash_report)
  target_link_libraries(orvane_${target} INTERFACE "$<BUILD_INTERFACE:orvane::mingw_runtime>")
endforeach()
