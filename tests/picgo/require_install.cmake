# Read by CTest after the tests of brimwell-tests are discovered: the tests that start the real
# PicGo need its install first.
foreach(test IN LISTS brimwell-tests_TESTS)
  if(test MATCHES "^RealPicGo")
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED picgo_peer)
  endif()
endforeach()
