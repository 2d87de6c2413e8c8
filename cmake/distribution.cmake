# What the service ships with: its name and version compiled in, the install rules (the binary
# and its systemd user unit) and the Debian package (make install, make package).

set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/version.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  BRIMWELL_NAME="${PROJECT_NAME}" BRIMWELL_VERSION="${PROJECT_VERSION}")

include(GNUInstallDirs)
install(TARGETS brimwell-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The unit names the binary by its installed path, which is known only while installing
# (the prefix of make install, or the package's /usr), so the unit is written then.
set(BRIMWELL_UNIT_TEMPLATE ${CMAKE_SOURCE_DIR}/packaging/brimwell-server.service.in)
install(CODE "
  set(BRIMWELL_INSTALLED_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/brimwell-server\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/brimwell-server.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${BRIMWELL_UNIT_TEMPLATE}\" \"\${unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "brimwell-server maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local back-end of the note application's picture plugin")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The runtime dependencies are the packages of the shared libraries the binary links, as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# Where the tests of the command line, the install rules and the package find the sources, the
# build and its tools.
set_property(SOURCE
  ${CMAKE_SOURCE_DIR}/tests/integration/command_line_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/integration/install_test.cpp
  APPEND PROPERTY COMPILE_DEFINITIONS
  BRIMWELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BRIMWELL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  BRIMWELL_CMAKE="${CMAKE_COMMAND}" BRIMWELL_CPACK="${CMAKE_CPACK_COMMAND}")
