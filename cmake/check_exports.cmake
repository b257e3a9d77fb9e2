# cmake -DREADOBJ=<llvm-readobj> -DIMAGE=<dll> "-DEXPECTED=<name;name;...>" -P check_exports.cmake
# Fails unless the export table of IMAGE holds exactly the EXPECTED names (in any order).
execute_process(COMMAND "${READOBJ}" --coff-exports "${IMAGE}"
                OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read the export table of ${IMAGE}")
endif()
string(REGEX MATCHALL "Name: [^\n]*" lines "${dump}")
set(seen "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^Name: *" "" name "${line}")
  if(NOT name STREQUAL "")  # lld-link 14 writes an empty ordinal-0 entry
    list(APPEND seen "${name}")
  endif()
endforeach()
list(SORT seen)
list(SORT EXPECTED)
if(NOT seen STREQUAL EXPECTED)
  string(REPLACE ";" "\n    " e "${EXPECTED}")
  string(REPLACE ";" "\n    " s "${seen}")
  message(FATAL_ERROR "exports of ${IMAGE}\n  expected:\n    ${e}\n  seen:\n    ${s}")
endif()
list(LENGTH seen n)
message(STATUS "${IMAGE}: exactly the ${n} expected exports")
