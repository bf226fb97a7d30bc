# The program file's resources on Windows: the layout as the RCDATA resource TFORM1, the version,
# the icon and the manifest. taktora_windows_resources(TARGET) gives a program all of them, the
# program here and test programs that check them alike.

# 2.1 becomes 2,1,0,0 for the version resource and 2.1.0.0 for the manifest.
set(_v ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
list(TRANSFORM _v REPLACE "^$" "0")
list(APPEND _v 0 0 0 0)
list(SUBLIST _v 0 4 _v)
list(JOIN _v "," TAKTORA_VERSION_COMMAS)
list(JOIN _v "." TAKTORA_VERSION_DOTS)

# The icon, drawn from the same picture as the Linux one at the sizes Explorer asks for.
find_program(TAKTORA_RSVG rsvg-convert)
find_program(TAKTORA_CONVERT convert)
if(NOT TAKTORA_RSVG OR NOT TAKTORA_CONVERT)
  message(FATAL_ERROR "The Windows icon needs rsvg-convert and ImageMagick's convert: bash scripts/deps.sh windows")
endif()
set(TAKTORA_ICON_FILE ${TAKTORA_GENERATED_DIR}/Taktora2.ico)
set(_pngs)
set(_icon_commands)
foreach(_size 16 24 32 48 64 256)
  set(_png ${TAKTORA_GENERATED_DIR}/icon-${_size}.png)
  list(APPEND _pngs ${_png})
  list(APPEND _icon_commands COMMAND ${TAKTORA_RSVG} -w ${_size} -h ${_size} -o ${_png} ${PROJECT_SOURCE_DIR}/share/taktora.svg)
endforeach()
add_custom_command(
  OUTPUT ${TAKTORA_ICON_FILE}
  ${_icon_commands}
  COMMAND ${TAKTORA_CONVERT} ${_pngs} ${TAKTORA_ICON_FILE}
  DEPENDS ${PROJECT_SOURCE_DIR}/share/taktora.svg
  COMMENT "Drawing the program's icon"
  VERBATIM
)
add_custom_target(taktora_icon DEPENDS ${TAKTORA_ICON_FILE})

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Taktora2.manifest.in ${TAKTORA_GENERATED_DIR}/Taktora2.manifest @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Taktora2.rc.in ${TAKTORA_GENERATED_DIR}/Taktora2.rc @ONLY)
# For the program here and for test programs elsewhere that hold the same resources.
set(TAKTORA_RC_FILE ${TAKTORA_GENERATED_DIR}/Taktora2.rc CACHE INTERNAL "")
set(TAKTORA_RC_INPUTS "${TAKTORA_ICON_FILE};${TAKTORA_GENERATED_DIR}/TFORM1.dfm;${TAKTORA_GENERATED_DIR}/Taktora2.manifest"
    CACHE INTERNAL "")

function(taktora_windows_resources target)
  target_sources(${target} PRIVATE ${TAKTORA_RC_FILE})
  # windres reads the files the script names; a change to any of them compiles it again.
  set_source_files_properties(${TAKTORA_RC_FILE} PROPERTIES OBJECT_DEPENDS "${TAKTORA_RC_INPUTS}")
  add_dependencies(${target} taktora_icon)
endfunction()
