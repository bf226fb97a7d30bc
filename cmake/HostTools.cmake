# The build-time tools of a cross build, built for the machine that builds: this source tree
# configured once more with TAKTORA_TOOLS_ONLY and the host's own compiler. Gives the paths
# TAKTORA_CLICKGEN and TAKTORA_LAYOUTDUMP, and what a command that runs one depends on; and
# TAKTORA_HEARD, the monitor's recorder, with which the tests hear the cross-built program.
include(ExternalProject)
set(_host ${CMAKE_BINARY_DIR}/host-tools)
set(TAKTORA_CLICKGEN ${_host}/tools/clickgen)
set(TAKTORA_LAYOUTDUMP ${_host}/tools/layoutdump)
set(TAKTORA_HEARD ${_host}/bin/heard)
set(TAKTORA_CLICKGEN_DEPENDS ${TAKTORA_CLICKGEN} host_tools)
set(TAKTORA_LAYOUTDUMP_DEPENDS ${TAKTORA_LAYOUTDUMP} host_tools)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${_host}
  # The toolchain file is not passed on: the host's compiler is the default one.
  CMAKE_ARGS -DTAKTORA_TOOLS_ONLY=ON -DTAKTORA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_host} --target clickgen layoutdump heard
  INSTALL_COMMAND ""
  # Its own build decides what is out of date, as the sources change.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${TAKTORA_CLICKGEN} ${TAKTORA_LAYOUTDUMP} ${TAKTORA_HEARD}
  USES_TERMINAL_BUILD ON
)
