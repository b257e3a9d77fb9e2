# Install rules and the exported CMake package:
#   bin/      the DLLs (and their PDBs, for the MSVC ABI)
#   lib/      import libraries; lib/cmake/orvane_stacktrace/ the package
#   include/  the public headers
# Debug and release install side by side (the debug files carry a "d"); the package's
# per-configuration files let a consumer's configuration pick the matching pair.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVANE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/orvane_stacktrace")
set(orvane_exported orvane_frames orvane_throwtrace_entry orvane_throwtrace orvane_symbols)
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

install(EXPORT orvane_stacktrace-targets NAMESPACE orvane::
        DESTINATION "${ORVANE_INSTALL_CMAKEDIR}")
configure_package_config_file(cmake/orvane_stacktrace-config.cmake.in
  "${PROJECT_BINARY_DIR}/orvane_stacktrace-config.cmake"
  INSTALL_DESTINATION "${ORVANE_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/orvane_stacktrace-config-version.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/orvane_stacktrace-config.cmake"
              "${PROJECT_BINARY_DIR}/orvane_stacktrace-config-version.cmake"
        DESTINATION "${ORVANE_INSTALL_CMAKEDIR}")
