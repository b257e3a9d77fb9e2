# orvane_stacktrace built inside this project instead of found installed (CONSUMER_USES):
#   add_subdirectory  the source tree CONSUMER_ORVANE_SOURCE
#   FetchContent      a clone of the git repository CONSUMER_ORVANE_GIT at CONSUMER_ORVANE_TAG
# Then checks that nothing of the library's own settings reached this project (what it sets
# stays in its directory; its tests, examples and benchmark are off), and that it gives the
# targets the installed package gives.
set(watched CMAKE_CXX_STANDARD CMAKE_CXX_STANDARD_REQUIRED CMAKE_CXX_EXTENSIONS CMAKE_DEBUG_POSTFIX
    CMAKE_RUNTIME_OUTPUT_DIRECTORY CMAKE_LIBRARY_OUTPUT_DIRECTORY CMAKE_ARCHIVE_OUTPUT_DIRECTORY
    CMAKE_C_VISIBILITY_PRESET CMAKE_CXX_VISIBILITY_PRESET CMAKE_VISIBILITY_INLINES_HIDDEN
    CMAKE_MODULE_PATH CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS
    CMAKE_CROSSCOMPILING_EMULATOR)
set(watched_directory COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES LINK_OPTIONS
    LINK_LIBRARIES TESTS)
foreach(var IN LISTS watched)
  set(before_${var} "${${var}}")
endforeach()
foreach(property IN LISTS watched_directory)
  get_directory_property(before_${property} ${property})
endforeach()

if(CONSUMER_USES STREQUAL "add_subdirectory")
  add_subdirectory("${CONSUMER_ORVANE_SOURCE}" orvane_stacktrace)
elseif(CONSUMER_USES STREQUAL "FetchContent")
  include(FetchContent)
  FetchContent_Declare(orvane_stacktrace GIT_REPOSITORY "${CONSUMER_ORVANE_GIT}" GIT_TAG "${CONSUMER_ORVANE_TAG}")
  FetchContent_MakeAvailable(orvane_stacktrace)
else()
  message(FATAL_ERROR "CONSUMER_USES: package, add_subdirectory or FetchContent, not '${CONSUMER_USES}'")
endif()

set(leaked "")
foreach(var IN LISTS watched)
  if(NOT "${${var}}" STREQUAL "${before_${var}}")
    list(APPEND leaked "${var} (now '${${var}}')")
  endif()
endforeach()
foreach(property IN LISTS watched_directory)
  get_directory_property(after ${property})
  if(NOT "${after}" STREQUAL "${before_${property}}")
    list(APPEND leaked "directory property ${property} (now '${after}')")
  endif()
endforeach()
foreach(option ORVANE_BUILD_TESTS ORVANE_BUILD_EXAMPLES ORVANE_BUILD_BENCH)
  if(${option})
    list(APPEND leaked "${option} is on")
  endif()
endforeach()
# A target of each: the test harness, a demo, the benchmark.
foreach(target orvane_check throw_site_demo orvane_bench)
  if(TARGET ${target})
    list(APPEND leaked "target ${target}")
  endif()
endforeach()
if(leaked)
  list(JOIN leaked "\n  " leaked)
  message(FATAL_ERROR "orvane_stacktrace as a subproject (${CONSUMER_USES}) changed this project:\n  ${leaked}")
endif()

set(targets frames throwtrace symbols crash_report)
if(WIN32 AND NOT (MSVC OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC"))
  list(APPEND targets mingw_runtime)
endif()
foreach(target IN LISTS targets)
  if(NOT TARGET orvane::${target})
    message(FATAL_ERROR "orvane_stacktrace as a subproject (${CONSUMER_USES}) gives no orvane::${target}")
  endif()
endforeach()
message(STATUS "orvane_stacktrace as a subproject (${CONSUMER_USES}): nothing leaked, orvane:: targets there")
