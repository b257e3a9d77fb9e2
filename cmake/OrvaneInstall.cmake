# Install rules and the exported CMake package:
#   bin/      the DLLs (and their PDBs, for the MSVC ABI)
#   lib/      import libraries; lib/cmake/orvane_stacktrace/ the package
#   include/  the public headers
#   share/orvane_stacktrace/toolchains/  the cross toolchain file of the package's ABI
#   orvane-symbolize  the offline reader of module+offset traces: bin/ on Linux,
#             share/orvane_stacktrace/ in a Windows package (whose bin/ ships beside programs)
# Debug and release install side by side (the debug files carry a "d"); the package's
# per-configuration files let a consumer's configuration pick the matching pair.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVANE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/orvane_stacktrace")
if(WIN32)
  set(orvane_exported orvane_frames orvane_throwtrace_entry orvane_throwtrace orvane_symbols)
else()
  set(orvane_exported orvane_frames orvane_throwtrace orvane_symbols)
endif()
list(APPEND orvane_exported orvane_crash_report)
if(ORVANE_MSVC_RUNTIME)
  # The cross build's consumers have no other start-up code; native users never see this.
  list(APPEND orvane_exported orvane_msvc_runtime)
endif()

install(TARGETS ${orvane_exported} EXPORT orvane_stacktrace-targets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
if(ORVANE_MSVC_ABI)
  foreach(target orvane_frames orvane_throwtrace_entry orvane_throwtrace orvane_symbols)
    install(FILES "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb"
            DESTINATION "${CMAKE_INSTALL_BINDIR}" OPTIONAL)
  endforeach()
endif()
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
# A bash script for the machine that reads the traces, not for the one that writes them.
if(WIN32)
  set(orvane_tools_dir "${CMAKE_INSTALL_DATADIR}/orvane_stacktrace")
else()
  set(orvane_tools_dir "${CMAKE_INSTALL_BINDIR}")
endif()
install(PROGRAMS "${PROJECT_SOURCE_DIR}/tools/orvane-symbolize" DESTINATION "${orvane_tools_dir}")

install(EXPORT orvane_stacktrace-targets NAMESPACE orvane::
        DESTINATION "${ORVANE_INSTALL_CMAKEDIR}")

# The package's C++ ABI, which a consumer's compiler must share, and the cross toolchain file
# that gives a consumer that compiler (it names only system tools and folders, so it works from
# the install as it does from the source tree).
set(ORVANE_INSTALL_TOOLCHAINDIR "${CMAKE_INSTALL_DATADIR}/orvane_stacktrace/toolchains")
set(ORVANE_TOOLCHAIN_HINT "")
if(NOT WIN32)
  # Linux shared objects of the GCC C++ ABI (built by GCC or Clang): not a MinGW-w64 package.
  set(ORVANE_PACKAGE_ABI GCC-Linux)
elseif(ORVANE_MSVC_ABI)
  set(ORVANE_PACKAGE_ABI MSVC)
  if(ORVANE_MSVC_RUNTIME)
    set(orvane_toolchain clang-msvc.cmake)
  endif()
else()
  set(ORVANE_PACKAGE_ABI GCC)
  if(CMAKE_CROSSCOMPILING)
    set(orvane_toolchain mingw-w64.cmake)
  endif()
endif()
if(orvane_toolchain)
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/toolchains/${orvane_toolchain}"
          DESTINATION "${ORVANE_INSTALL_TOOLCHAINDIR}")
  set(ORVANE_TOOLCHAIN_HINT "; configure with --toolchain <prefix>/${ORVANE_INSTALL_TOOLCHAINDIR}/${orvane_toolchain}")
endif()

configure_package_config_file(cmake/orvane_stacktrace-config.cmake.in
  "${PROJECT_BINARY_DIR}/orvane_stacktrace-config.cmake"
  INSTALL_DESTINATION "${ORVANE_INSTALL_CMAKEDIR}")
# The version file: CMake's usual version and pointer-size checks, then the ABI's.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/orvane_stacktrace-version-basic.cmake"
  COMPATIBILITY SameMinorVersion)
file(READ "${PROJECT_BINARY_DIR}/orvane_stacktrace-version-basic.cmake" orvane_version_file)
file(READ "${PROJECT_SOURCE_DIR}/cmake/orvane_stacktrace-abi-check.cmake.in" orvane_abi_check)
string(CONFIGURE "${orvane_abi_check}" orvane_abi_check @ONLY)
file(WRITE "${PROJECT_BINARY_DIR}/orvane_stacktrace-version-full.cmake"
     "${orvane_version_file}${orvane_abi_check}")
configure_file("${PROJECT_BINARY_DIR}/orvane_stacktrace-version-full.cmake"
               "${PROJECT_BINARY_DIR}/orvane_stacktrace-config-version.cmake" COPYONLY)
set(orvane_package_files "${PROJECT_BINARY_DIR}/orvane_stacktrace-config.cmake"
                         "${PROJECT_BINARY_DIR}/orvane_stacktrace-config-version.cmake")
if(ORVANE_PACKAGE_ABI STREQUAL "GCC")
  list(APPEND orvane_package_files "${PROJECT_SOURCE_DIR}/cmake/orvane_stacktrace-mingw-runtime.cmake")
endif()
install(FILES ${orvane_package_files} DESTINATION "${ORVANE_INSTALL_CMAKEDIR}")
