# cmake -DREADOBJ=<llvm-readobj> -DIMAGE=<dll> "-DALLOWED=<dll;dll;...>" -P check_import_dlls.cmake
# Fails unless IMAGE imports from no DLL but the ALLOWED ones (names compared in lower case).
execute_process(COMMAND "${READOBJ}" --coff-imports "${IMAGE}"
                OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read the import tables of ${IMAGE}")
endif()
string(REGEX MATCHALL "Name: [^\n]*" names "${dump}")
list(TRANSFORM names REPLACE "^Name: *" "")
list(TRANSFORM names TOLOWER)
list(TRANSFORM ALLOWED TOLOWER)
foreach(dll IN LISTS names)
  list(FIND ALLOWED "${dll}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${IMAGE} imports from ${dll}; only ${ALLOWED} may stay loaded with it")
  endif()
endforeach()
message(STATUS "${IMAGE}: imports only from ${names}")
