# Runs the rooms' include scan (SCAN) on FIXTURE, whose second include climbs to the parent folder,
# and fails unless the scan fails naming that include and not the first.
execute_process(COMMAND ${CMAKE_COMMAND} -DFILES=${FIXTURE} -P ${SCAN}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the include scan let \"../fog/SampleCache.h\" through")
endif()
string(FIND "${output}" "#include \"../fog/SampleCache.h\"" named)
string(FIND "${output}" "common/ShellGeometry.h" wrongly)
if(named EQUAL -1 OR NOT wrongly EQUAL -1)
  message(FATAL_ERROR "the include scan failed, but named the wrong includes:\n${output}")
endif()
message(STATUS "../fog/SampleCache.h is refused")
