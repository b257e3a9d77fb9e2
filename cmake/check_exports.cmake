# cmake [-DREADOBJ=<llvm-readobj> | -DNM=<nm>] -DIMAGE=<library> "-DEXPECTED=<name;name;...>"
#       -P check_exports.cmake
# Fails unless the export table of IMAGE (a PE DLL read with llvm-readobj, or an ELF shared object
# read with nm) holds exactly the EXPECTED names (in any order).
set(seen "")
if(NM)
  execute_process(COMMAND "${NM}" -D --defined-only --extern-only "${IMAGE}"
                  OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the dynamic symbols of ${IMAGE}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${dump}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(APPEND seen "${name}")
  endforeach()
else()
  execute_process(COMMAND "${READOBJ}" --coff-exports "${IMAGE}"
                  OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the export table of ${IMAGE}")
  endif()
  string(REGEX MATCHALL "Name: [^\n]*" lines "${dump}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^Name: *" "" name "${line}")
    if(NOT name STREQUAL "")  # lld-link 14 writes an empty ordinal-0 entry
      list(APPEND seen "${name}")
    endif()
  endforeach()
endif()
list(SORT seen)
list(SORT EXPECTED)
if(NOT seen STREQUAL EXPECTED)
  string(REPLACE ";" "\n    " e "${EXPECTED}")
  string(REPLACE ";" "\n    " s "${seen}")
  message(FATAL_ERROR "exports of ${IMAGE}\n  expected:\n    ${e}\n  seen:\n    ${s}")
endif()
list(LENGTH seen n)
message(STATUS "${IMAGE}: exactly the ${n} expected exports")
