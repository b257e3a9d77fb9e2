# include/orvane/stacktrace/version.h is kept by hand, so that the headers work from the source
# tree as they are; the configure step fails when it and project(VERSION) differ.
file(STRINGS "${PROJECT_SOURCE_DIR}/include/orvane/stacktrace/version.h" orvane_version_lines
     REGEX "^#define ORVANE_STACKTRACE_VERSION_(MAJOR|MINOR|PATCH) ")
set(orvane_header_version "")
foreach(part MAJOR MINOR PATCH)
  if(NOT orvane_version_lines MATCHES "ORVANE_STACKTRACE_VERSION_${part} ([0-9]+)")
    message(FATAL_ERROR "include/orvane/stacktrace/version.h has no ORVANE_STACKTRACE_VERSION_${part}")
  endif()
  list(APPEND orvane_header_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN orvane_header_version "." orvane_header_version)
if(NOT orvane_header_version VERSION_EQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/orvane/stacktrace/version.h says ${orvane_header_version}, "
                      "project(VERSION) ${PROJECT_VERSION}: change both")
endif()
file(STRINGS "${PROJECT_SOURCE_DIR}/include/orvane/stacktrace/version.h" orvane_version_string
     REGEX "^#define ORVANE_STACKTRACE_VERSION_STRING \"${PROJECT_VERSION}\"$")
if(NOT orvane_version_string)
  message(FATAL_ERROR "include/orvane/stacktrace/version.h: ORVANE_STACKTRACE_VERSION_STRING is not \"${PROJECT_VERSION}\"")
endif()
