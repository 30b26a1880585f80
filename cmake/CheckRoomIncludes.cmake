# Fails naming every include of FILES (a list) that climbs out of its folder ("../fog/X.h") or
# names an absolute path: such an include finds its header beside the source, past the room's
# include root, and so would build against the arrows. A room's includes name "room/Header.h".
set(leaks "")
foreach(file IN LISTS FILES)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    if(header MATCHES "(^|/)\\.\\.(/|$)" OR IS_ABSOLUTE "${header}")
      string(APPEND leaks "\n  ${file}: #include \"${header}\"")
    endif()
  endforeach()
endforeach()
if(leaks)
  message(FATAL_ERROR "includes past the room's include root; expected \"room/Header.h\" of a room the "
                      "arrows allow:${leaks}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
