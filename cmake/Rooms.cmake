# The tree's folders as rooms. A room's headers are reached as "room/Header.h" through an include
# root of its own that holds the room's folder and nothing else, so a target sees exactly the rooms
# it links: vq_<room>_headers exposes one room, vq_add_room makes a room's library.

set(VQ_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)
set(VQ_ROOM_INCLUDE_SCAN ${CMAKE_CURRENT_LIST_DIR}/CheckRoomIncludes.cmake)

# A room may be a folder within a folder (refhost/scene): its targets' names join the parts with
# '_' (vq_refhost_scene), and its headers are reached by the whole path ("refhost/scene/Scene.h").
function(vq_room_name room out)
  string(REPLACE "/" "_" name ${room})
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# vq_<room>_headers: an interface target whose include root shows the folder <room> alone.
function(vq_room_headers room)
  vq_room_name(${room} name)
  set(root ${VQ_INCLUDE_ROOTS}/${name})
  get_filename_component(parent ${root}/${room} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${room})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${room} ${root}/${room} SYMBOLIC)
  endif()
  add_library(vq_${name}_headers INTERFACE)
  target_include_directories(vq_${name}_headers INTERFACE ${root})
endfunction()

# vq_add_room(<room> SOURCES ... DEPENDS ... USES ...): the static library vq_<room> of the code
# in folder <room>, seeing its own headers and those of the targets it DEPENDS on (which its users
# see too); USES are targets its sources alone build on.
function(vq_add_room room)
  cmake_parse_arguments(PARSE_ARGV 1 ROOM "" "" "SOURCES;DEPENDS;USES")
  vq_room_name(${room} name)
  vq_room_headers(${room})
  add_library(vq_${name} STATIC ${ROOM_SOURCES})
  target_link_libraries(vq_${name} PUBLIC vq_${name}_headers ${ROOM_DEPENDS} PRIVATE ${ROOM_USES} vq_warnings)
  # Only the module's four exports leave the module file.
  set_target_properties(vq_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  vq_check_room_headers(${room} vq_${name})
endfunction()

# Every header of the room compiled on its own as a file of the room (a generated source that
# includes only it, built with the default build): a header that includes against the arrows, or
# that needs an include it does not make, fails the build even where no source of the room uses it.
function(vq_check_room_headers room target)
  # The sanitizers change nothing of what a header needs: the sanitized builds leave them to the
  # default and the Windows builds.
  if(VQ_SANITIZE OR VQ_SANITIZE_THREAD)
    return()
  endif()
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
  vq_room_name(${room} name)
  add_library(vq_${name}_header_check OBJECT ${sources})
  target_link_libraries(vq_${name}_header_check PRIVATE ${target} vq_warnings)
  # What is checked is that the header compiles: no code or debug information is wanted of it.
  target_compile_options(vq_${name}_header_check PRIVATE "$<${VQ_GNU_LIKE}:-O0;-g0>")
  vq_check_room_includes(${room} ${name})
endfunction()

# The room's files scanned at every build in which one of them changed: an include that climbs out
# of the room's folder ("../fog/SampleCache.h") finds its header beside the source, where no
# include root stops it, so it fails the build here.
function(vq_check_room_includes room name)
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${room}/*.h ${PROJECT_SOURCE_DIR}/${room}/*.cpp)
  set(stamp ${CMAKE_BINARY_DIR}/header-checks/${room}/includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DFILES=${files}" -DSTAMP=${stamp} -P ${VQ_ROOM_INCLUDE_SCAN}
    DEPENDS ${files} ${VQ_ROOM_INCLUDE_SCAN}
    COMMENT "Checking the includes of ${room}/" VERBATIM)
  add_custom_target(vq_${name}_include_check ALL DEPENDS ${stamp})
endfunction()
