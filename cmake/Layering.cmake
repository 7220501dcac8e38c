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
