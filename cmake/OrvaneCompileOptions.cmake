# Warnings and code generation shared by every target of the project.
add_library(orvane_compile_options INTERFACE)
if(MSVC AND NOT CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "GNU")
  target_compile_options(orvane_compile_options INTERFACE /W4 /permissive- /EHsc)
else()
  target_compile_options(orvane_compile_options INTERFACE -Wall -Wextra)
endif()

# Windows system libraries by name. The clang + lld-link cross build names Wine's import
# libraries by full path, since lld-link does not search lib*.a names.
function(orvane_windows_library out name)
  if(ORVANE_MSVC_RUNTIME)
    set(${out} "${ORVANE_WINE_LIBDIR}/lib${name}.a" PARENT_SCOPE)
  else()
    set(${out} "${name}" PARENT_SCOPE)
  endif()
endfunction()

# The C++ ABI of this build: MSVC's (cl, clang-cl, or clang targeting *-windows-msvc) or GCC's.
if(MSVC OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  set(ORVANE_MSVC_ABI ON)
else()
  set(ORVANE_MSVC_ABI OFF)
endif()

# Sanitizers for the Linux presets (ORVANE_SANITIZE: a list such as "address;undefined" or
# "thread"), on every target, the libraries included: the point is to check the library's own
# code. A finding stops the program, so a test that triggers one fails.
set(ORVANE_SANITIZE "" CACHE STRING "Sanitizers for every target (Linux builds)")
if(ORVANE_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "ORVANE_SANITIZE is for the Linux builds")
  endif()
  list(JOIN ORVANE_SANITIZE "," orvane_sanitizers)
  add_compile_options(-fsanitize=${orvane_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${orvane_sanitizers})
endif()
