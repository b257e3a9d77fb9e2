# pkg-config files of the Linux libraries, installed in <libdir>/pkgconfig/: one per library and
# configuration, named as the library (orvane_throwtrace.pc; orvane_throwtraced.pc for the debug
# build, which installs beside the release one). Their paths start from the file's own folder
# (${pcfiledir}), so an install made with cmake --install --prefix anywhere holds.
if(WIN32)
  return()
endif()

file(RELATIVE_PATH orvane_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" orvane_pc_to_prefix "${orvane_pc_to_prefix}")
set(orvane_pc_debug "$<$<CONFIG:Debug>:d>")

set(orvane_pc_what_frames "the calling thread's return addresses")
set(orvane_pc_what_throwtrace "the stack trace of every C++ throw, for the catch block that handles it")
set(orvane_pc_what_symbols "names and source lines for stack traces")
set(orvane_pc_what_crash_report "a report of where an uncaught C++ exception was thrown")
# What a program must link too: the crash report needs the throw library ahead of libstdc++, as a
# program's own link puts it; the throw library's headers call the frames library
# (trace::current), so a program links both.
set(orvane_pc_requires_crash_report "Requires: orvane_throwtrace${orvane_pc_debug}\n")
set(orvane_pc_requires_throwtrace "Requires: orvane_frames${orvane_pc_debug}\n")

foreach(lib frames throwtrace symbols crash_report)
  set(file "${PROJECT_BINARY_DIR}/pkgconfig/orvane_${lib}${orvane_pc_debug}.pc")
  file(GENERATE OUTPUT "${file}" CONTENT
"prefix=\${pcfiledir}/${orvane_pc_to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: orvane_${lib}${orvane_pc_debug}
Description: orvane stacktrace: ${orvane_pc_what_${lib}}
Version: ${PROJECT_VERSION}
${orvane_pc_requires_${lib}}Libs: -L\${libdir} -l$<TARGET_FILE_BASE_NAME:orvane_${lib}>
Cflags: -I\${includedir}
")
  install(FILES "${file}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endforeach()
