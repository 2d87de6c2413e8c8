# Installs the pinned PicGo of this folder (npm ci) before the tests that run it. Without a
# Node.js that PicGo runs on there is nothing to install: those tests then skip themselves and
# say why. An install of the same lock file is kept.
# Usage: cmake -DPEER=<this folder> -P install.cmake
set(oldest_node 20.19.0)  # the oldest Node.js that PicGo 3.1.0 runs on

find_program(NODE node)
if(NOT NODE)
  message(STATUS "PicGo peer: no Node.js, the real-PicGo tests will skip")
  return()
endif()
execute_process(COMMAND ${NODE} --version OUTPUT_VARIABLE node_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^v" "" node_version "${node_version}")
if(node_version VERSION_LESS oldest_node)
  message(STATUS "PicGo peer: Node.js ${node_version} is older than ${oldest_node}, "
                 "the real-PicGo tests will skip")
  return()
endif()

set(lock ${PEER}/package-lock.json)
set(stamp ${PEER}/node_modules/.brimwell-installed-lock)
if(EXISTS ${stamp})
  file(READ ${lock} wanted)
  file(READ ${stamp} installed)
  if(wanted STREQUAL installed)
    message(STATUS "PicGo peer: already installed")
    return()
  endif()
endif()

find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "PicGo peer: Node.js ${node_version} is here but npm is not")
endif()
execute_process(COMMAND ${NPM} ci --prefix ${PEER} --no-audit --no-fund RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "PicGo peer: npm ci failed (${failed})")
endif()
file(COPY_FILE ${lock} ${stamp})
