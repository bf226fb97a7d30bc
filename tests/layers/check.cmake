# cmake -DFIXTURE=dir -DBUILD=dir -DCXX=compiler -DMODULE=TaktoraLayers.cmake -DGENERATOR=gen
#       [-DCOMPILE_COMMANDS=file -DSOURCE_ROOT=dir -DLAYERS=app,beat,...] -P check.cmake
# Fails unless, in the fixture, the include from the root builds and an include that climbs or
# names the folder beside fails for want of the file, while the same sources build unheld. With
# COMPILE_COMMANDS, also fails when a source of a layer's folder compiles from where it lies.
file(REMOVE_RECURSE ${BUILD})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${BUILD} -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX} -DTAKTORA_LAYERS_MODULE=${MODULE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fixture does not configure:\n${out}")
endif()

set(failures)
function(build target expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "builds" AND NOT rc EQUAL 0)
    set(failures "${failures}\n${target} should build:\n${out}" PARENT_SCOPE)
  elseif(expect STREQUAL "fails")
    # Failing for want of the header, not for some other fault of the fixture.
    if(rc EQUAL 0)
      set(failures "${failures}\n${target} built; its include should find no file" PARENT_SCOPE)
    elseif(NOT out MATCHES "No such file or directory|file not found")
      set(failures "${failures}\n${target} failed, but not for want of the header:\n${out}" PARENT_SCOPE)
    endif()
  endif()
  message(STATUS "${target}: exit ${rc}, expected: ${expect}")
endfunction()

build(upper_root builds)
build(plain_climb builds)
build(plain_beside builds)
build(upper_climb fails)
build(lower_beside fails)

if(COMPILE_COMMANDS)
  string(REPLACE "," ";" LAYERS "${LAYERS}")
  file(READ ${COMPILE_COMMANDS} json)
  string(JSON count LENGTH ${json})
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON file GET ${json} ${i} file)
    foreach(layer IN LISTS LAYERS)
      set(layer_dir ${SOURCE_ROOT}/${layer})
      cmake_path(IS_PREFIX layer_dir "${file}" NORMALIZE inside)
      if(inside)
        string(APPEND failures "\n${file} compiles from its own folder, not through its target's links")
      endif()
    endforeach()
  endforeach()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
