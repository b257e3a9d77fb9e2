# orvane_exports_test(<target> <name>...): a test that the shared library's export table holds
# exactly the given names. PE DLLs are read with llvm-readobj, ELF shared objects with nm; where
# the tool is not at hand, the check is left out with a message.
if(WIN32)
  find_program(ORVANE_READOBJ NAMES llvm-readobj-14 llvm-readobj)
  set(orvane_exports_tool "-DREADOBJ=${ORVANE_READOBJ}")
  set(orvane_exports_found "${ORVANE_READOBJ}")
else()
  set(orvane_exports_tool "-DNM=${CMAKE_NM}")
  set(orvane_exports_found "${CMAKE_NM}")
endif()

function(orvane_exports_test target)
  if(NOT orvane_exports_found)
    message(STATUS "no tool to read export tables: the exports of ${target} are not checked")
    return()
  endif()
  add_test(NAME ${target}_exports
    COMMAND "${CMAKE_COMMAND}" "${orvane_exports_tool}" "-DIMAGE=$<TARGET_FILE:${target}>"
            "-DEXPECTED=${ARGN}" -P "${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake")
endfunction()
