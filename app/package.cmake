# The package a Windows user unpacks and runs: one folder with the program and its three clicks,
# zipped. The settings file is written beside the program, so any folder the user can write to
# will do. cmake --build --preset windows --target package_windows
# The program goes in stripped: its debug info is most of its 12 MB and no use to a user; the
# build tree keeps the whole file for the debugger. Resources live in .rsrc, which stays.
set(TAKTORA_PACKAGE_NAME Taktora-${PROJECT_VERSION}-windows-x64)
set(TAKTORA_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/${TAKTORA_PACKAGE_NAME}.zip CACHE INTERNAL "")
set(_stage ${CMAKE_BINARY_DIR}/package)
set(_clicks ${TAKTORA_BIN_DIR}/Click1.wav ${TAKTORA_BIN_DIR}/Click2.wav ${TAKTORA_BIN_DIR}/Click3.wav)
add_custom_command(
  OUTPUT ${TAKTORA_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}/${TAKTORA_PACKAGE_NAME}
  COMMAND ${CMAKE_COMMAND} -E copy ${_clicks} ${_stage}/${TAKTORA_PACKAGE_NAME}
  COMMAND ${CMAKE_STRIP} --strip-all -o ${_stage}/${TAKTORA_PACKAGE_NAME}/Taktora2.exe $<TARGET_FILE:Taktora2>
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TAKTORA_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${_stage} ${CMAKE_COMMAND} -E tar cf ${TAKTORA_PACKAGE_ZIP} --format=zip ${TAKTORA_PACKAGE_NAME}
  DEPENDS Taktora2 clicks ${_clicks}
  COMMENT "Packing ${TAKTORA_PACKAGE_NAME}.zip"
  VERBATIM
)
# Built with the rest, so that the tests find the zip a user would get.
add_custom_target(package_windows ALL DEPENDS ${TAKTORA_PACKAGE_ZIP})
