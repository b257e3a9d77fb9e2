# cmake -DREADOBJ=<llvm-readobj> -DIMAGE=<throwtrace dll> -DFRAMES=<frames dll file name>
#       -DCOLLECT=<decorated name of collect> -P check_imports.cmake
# Fails unless IMAGE binds to the frame library exactly through one load-time import, by name,
# of collect from the FRAMES file of its own configuration.
execute_process(COMMAND "${READOBJ}" --coff-imports "${IMAGE}"
                OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read the import tables of ${IMAGE}")
endif()

# One block per imported DLL: "Import {" (load time) or "DelayImport {", then "Name: <dll>"
# and one "Symbol: <name> (<hint or ordinal>)" line per function; an ordinal import has no name.
string(REGEX MATCHALL "(Delay)?Import {[^}]*}" blocks "${dump}")
set(frames_blocks 0)
foreach(block IN LISTS blocks)
  string(REGEX MATCH "Name: ([^\n]*)" _ "${block}")
  set(dll "${CMAKE_MATCH_1}")
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower MATCHES "^orvane_frames")
    continue()
  endif()
  math(EXPR frames_blocks "${frames_blocks} + 1")
  if(NOT dll STREQUAL FRAMES)
    message(FATAL_ERROR "${IMAGE} imports from ${dll}, expected ${FRAMES} of its own configuration")
  endif()
  if(block MATCHES "^DelayImport")
    message(FATAL_ERROR "${IMAGE} delay-loads ${dll}; it must be a load-time import")
  endif()
  string(REGEX MATCHALL "Symbol: [^\n]*" symbols "${block}")
  list(TRANSFORM symbols REPLACE "^Symbol: *(.*) \\([0-9]+\\)$" "\\1")
  if(NOT symbols STREQUAL COLLECT)
    string(REPLACE ";" "\n    " s "${symbols}")
    message(FATAL_ERROR
      "${IMAGE} imports from ${dll}:\n    ${s}\n  expected exactly, by name:\n    ${COLLECT}")
  endif()
endforeach()
if(NOT frames_blocks EQUAL 1)
  message(FATAL_ERROR "${IMAGE} has ${frames_blocks} import blocks of the frame library, not 1")
endif()
message(STATUS "${IMAGE}: imports only ${COLLECT} from ${FRAMES}")
