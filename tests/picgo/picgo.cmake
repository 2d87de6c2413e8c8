# The real PicGo as a test peer. `ctest` installs the pinned version (package-lock.json of this
# folder) as a fixture of the tests that start it; their names begin with "RealPicGo".
set(BRIMWELL_PICGO_PEER ${CMAKE_SOURCE_DIR}/tests/picgo)
target_compile_definitions(brimwell-testsupport PUBLIC
  BRIMWELL_PICGO_PEER="${BRIMWELL_PICGO_PEER}")
add_test(NAME picgo_peer_install
  COMMAND ${CMAKE_COMMAND} -DPEER=${BRIMWELL_PICGO_PEER} -P ${BRIMWELL_PICGO_PEER}/install.cmake)
set_tests_properties(picgo_peer_install PROPERTIES FIXTURES_SETUP picgo_peer TIMEOUT 900)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${BRIMWELL_PICGO_PEER}/require_install.cmake)

# The side-by-side benchmark runs the service against the upload tool's stand-in.
target_link_libraries(brimwell-bench PRIVATE brimwell-testsupport)
add_dependencies(brimwell-bench brimwell-server)
