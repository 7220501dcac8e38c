# lumbra_expose(target folder): users of target include "folder/..." headers, and nothing
# else of the source tree comes with it. Each folder is reached through a link of its own in
# the build tree, so a library whose links do not bring a folder cannot include from it.
function(lumbra_expose target folder)
  string(REPLACE "/" "_" key ${folder})
  set(root ${CMAKE_BINARY_DIR}/include-roots/${key})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# lumbra_host_headers(target folder header): a header-only library of the build machine
# (folder/header on its include path) for target. A cross build reaches it through a
# folder of its own, so that no other header of the build machine comes with it.
function(lumbra_host_headers target folder header)
  if(NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  find_path(LUMBRA_${folder}_INCLUDE ${folder}/${header} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(root ${CMAKE_BINARY_DIR}/include-roots/host-${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${LUMBRA_${folder}_INCLUDE}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} SYSTEM INTERFACE ${root})
  else()
    target_include_directories(${target} SYSTEM PRIVATE ${root})
  endif()
endfunction()
