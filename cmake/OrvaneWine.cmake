# Tests of the cross builds run under Wine: CTest starts each program through a generated
# script (bin/../wine-run) that sets a project-local prefix and the runtime DLL path. A fixture
# brings one wineserver up before the tests of a run and shuts it down after them.
#
#   orvane_add_test(NAME <name> COMMAND <target or program> [args...])
#     adds a CTest test that needs that fixture when the programs run under Wine.

if(CMAKE_HOST_WIN32 OR NOT CMAKE_CROSSCOMPILING)
  function(orvane_add_test)
    add_test(${ARGV})
  endfunction()
  return()
endif()

find_program(ORVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ORVANE_WINE64 NAMES wine64)
find_program(ORVANE_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
if(NOT ORVANE_WINE64 OR NOT ORVANE_WINESERVER)
  message(FATAL_ERROR "Wine not found: the tests run under it (Debian package wine64)")
endif()

set(ORVANE_WINEPREFIX "${PROJECT_SOURCE_DIR}/build/wine-prefix" CACHE PATH
    "Wine prefix for the tests, made on first use")

# Wine wants Windows paths in WINEPATH; its drive Z: is the Unix root.
set(_dirs "")
foreach(dir IN LISTS ORVANE_MINGW_RUNTIME_DIRS)
  string(REPLACE "/" "\\" dir "Z:${dir}")
  list(APPEND _dirs "${dir}")
endforeach()
list(JOIN _dirs ";" ORVANE_WINEPATH)

set(ORVANE_WINE_RUN "${PROJECT_BINARY_DIR}/wine-run")
configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in" "${ORVANE_WINE_RUN}"
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ORVANE_WINE_RUN}")

add_test(NAME wine_server_start COMMAND "${ORVANE_WINE_RUN}" --start-server)
add_test(NAME wine_server_stop COMMAND "${ORVANE_WINE_RUN}" --stop-server)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)

function(orvane_add_test)
  add_test(${ARGV})
  cmake_parse_arguments(arg "" "NAME" "" ${ARGV})
  set_property(TEST ${arg_NAME} APPEND PROPERTY FIXTURES_REQUIRED wine)
endfunction()
