include(CMakePackageConfigHelpers)

# Components are the Debian packages: lib (shared libraries), dev (headers,
# link names, CMake and pkg-config files), tool (the tessel program).
install(TARGETS tessel tessel_platform EXPORT tesselTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tessel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev FILES_MATCHING PATTERN "*.h")
# Platform headers are reached through the exported ones, as <tessel/platform/...>.
# The database drivers' own headers stay inside: nothing installed includes
# them, and they need the engines' headers.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessel
        COMPONENT dev FILES_MATCHING PATTERN "*.h"
        PATTERN "rwdb/sqlite" EXCLUDE
        PATTERN "rwdb/postgres" EXCLUDE)

set(TESSEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tessel)
install(EXPORT tesselTargets NAMESPACE tessel:: DESTINATION ${TESSEL_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tesselConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tesselConfig.cmake INSTALL_DESTINATION ${TESSEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tesselConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tesselConfig.cmake ${PROJECT_BINARY_DIR}/tesselConfigVersion.cmake
  DESTINATION ${TESSEL_CMAKE_DIR} COMPONENT dev)

# tessel.pc for builds that use pkg-config; the prefix is found from the file's
# own place, so the installed tree can move.
set(TESSEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TESSEL_PKGCONFIG_TO_PREFIX /${TESSEL_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" TESSEL_PKGCONFIG_TO_PREFIX "${TESSEL_PKGCONFIG_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tessel.pc.in ${PROJECT_BINARY_DIR}/tessel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessel.pc DESTINATION ${TESSEL_PKGCONFIG_DIR} COMPONENT dev)
