# The tree's folders as rooms. A room's headers are reached as "room/Header.h" through an include
# root of its own that holds the room's folder and nothing else, so a target sees exactly the rooms
# it links: vq_<room>_headers exposes one room, vq_add_room makes a room's library.

set(VQ_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# vq_<room>_headers: an interface target whose include root shows the folder <room> alone.
function(vq_room_headers room)
  set(root ${VQ_INCLUDE_ROOTS}/${room})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${room})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${room} ${root}/${room} SYMBOLIC)
  endif()
  add_library(vq_${room}_headers INTERFACE)
  target_include_directories(vq_${room}_headers INTERFACE ${root})
endfunction()

# vq_add_room(<room> SOURCES ... DEPENDS ...): the static library vq_<room> of the module's code
# in folder <room>, seeing its own headers and those of the targets it DEPENDS on.
function(vq_add_room room)
  cmake_parse_arguments(PARSE_ARGV 1 ROOM "" "" "SOURCES;DEPENDS")
  vq_room_headers(${room})
  add_library(vq_${room} STATIC ${ROOM_SOURCES})
  target_link_libraries(vq_${room} PUBLIC vq_${room}_headers ${ROOM_DEPENDS} PRIVATE vq_warnings)
  # Only the module's four exports leave the module file.
  set_target_properties(vq_${room} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  vq_check_room_headers(${room} vq_${room})
endfunction()

# Every header of the room compiled on its own as a file of the room (a generated source that
# includes only it, built with the default build): a header that includes against the arrows, or
# that needs an include it does not make, fails the build even where no source of the room uses it.
function(vq_check_room_headers room target)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/${room} ${PROJECT_SOURCE_DIR}/${room}/*.h)
  set(sources "")
  foreach(header IN LISTS headers)
    string(REPLACE ".h" ".cpp" name ${header})
    set(source ${CMAKE_BINARY_DIR}/header-checks/${room}/${name})
    set(text "#include \"${room}/${header}\"\n")
    set(existing "")
    if(EXISTS ${source})
      file(READ ${source} existing)
    endif()
    if(NOT existing STREQUAL text)
      file(WRITE ${source} "${text}")
    endif()
    list(APPEND sources ${source})
  endforeach()
  add_library(vq_${room}_header_check OBJECT ${sources})
  target_link_libraries(vq_${room}_header_check PRIVATE ${target} vq_warnings)
endfunction()
