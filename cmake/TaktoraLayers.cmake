# How a layer is kept to what it links. Each library exports only its own headers, at the paths
# they are included by ("beat/BeatClock.h"), through a folder of links in the build tree; and
# each target's sources compile through a folder of links of their own (build/sources/TARGET),
# so the folder a source is compiled from holds nothing but that target's sources. Then a quoted
# include that climbs ("../vcl/SysUtils.h") or names a folder beside the source
# ("pulse/ServerClock.h") finds no file: every header is reached from the root, through a
# library the target links. tests/layers shows both forms failing.

# taktora_export(TARGET FOLDER [HEADER...]): the headers named, or every header of FOLDER.
function(taktora_export target folder)
  set(root ${CMAKE_BINARY_DIR}/exports/${target})
  file(GLOB stale ${root}/${folder}/*.h)
  if(stale)
    file(REMOVE ${stale})
  endif()
  file(MAKE_DIRECTORY ${root}/${folder})
  set(headers ${ARGN})
  if(NOT headers)
    file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR}/${folder} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  endif()
  foreach(header IN LISTS headers)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# taktora_hold_layers(FOLDER...): call once at the end of the root CMakeLists.txt with the
# layers' folders; every library and program declared in them or their subfolders (with plain
# add_library/add_executable) then compiles its sources through its folder of links.
function(taktora_hold_layers)
  set_property(GLOBAL APPEND PROPERTY TAKTORA_HELD_LAYERS ${ARGN})
  foreach(folder IN LISTS ARGN)
    _taktora_hold_directory(${PROJECT_SOURCE_DIR}/${folder})
  endforeach()
endfunction()

function(_taktora_hold_directory dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      _taktora_link_sources(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _taktora_hold_directory(${sub})
  endforeach()
endfunction()

# Sources in the source tree are replaced by links; generated ones (build tree) stay.
function(_taktora_link_sources target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(root ${CMAKE_BINARY_DIR}/sources/${target})
  file(REMOVE_RECURSE ${root})
  set(linked)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      list(APPEND linked ${source})
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} NORMALIZE generated)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE ours)
    if(generated OR NOT ours)
      list(APPEND linked ${source})
      continue()
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    set(link ${root}/${relative})
    cmake_path(GET link PARENT_PATH link_dir)
    file(MAKE_DIRECTORY ${link_dir})
    file(CREATE_LINK ${path} ${link} SYMBOLIC)
    list(APPEND linked ${link})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${linked})
endfunction()
