# The Linux build of the throw library: liborvane_throwtrace.so, whose __cxa_throw records each
# C++ throw of the process and forwards it to libstdc++'s.

# The throw path and the table, without the hook: the library below and the tests of the table
# logic link it.
add_library(orvane_throwtrace_core STATIC throw_record_linux.cpp thread_traces.cpp under_way.cpp
            table_storage_linux.cpp)
target_include_directories(orvane_throwtrace_core PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
set_target_properties(orvane_throwtrace_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(orvane_throwtrace_core
  PUBLIC orvane::frames
  PRIVATE orvane_compile_options)

add_library(orvane_throwtrace SHARED throw_hook_linux.cpp queries.cpp queries_linux.cpp)
add_library(orvane::throwtrace ALIAS orvane_throwtrace)
target_include_directories(orvane_throwtrace PUBLIC
  "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>"
  "$<INSTALL_INTERFACE:include>")
target_compile_definitions(orvane_throwtrace PRIVATE ORVANE_BUILDING_THROWTRACE)
target_link_libraries(orvane_throwtrace
  PUBLIC orvane::frames
  PRIVATE orvane_throwtrace_core orvane_compile_options ${CMAKE_DL_LIBS})
# Other modules' calls to __cxa_throw are bound to this library: it must never be unmapped.
target_link_options(orvane_throwtrace PRIVATE -Wl,-z,nodelete)
set_target_properties(orvane_throwtrace PROPERTIES EXPORT_NAME throwtrace)
# Installed beside liborvane_frames.so, which it needs: a program linked with --as-needed does
# not name that one itself.
set_target_properties(orvane_throwtrace PROPERTIES INSTALL_RPATH "$ORIGIN")
