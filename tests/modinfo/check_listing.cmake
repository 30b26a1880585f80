# Runs the inspector on the built module: it must succeed and list the three plug-in types.
execute_process(COMMAND ${INSPECT} ${MODULE} OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vq_inspect exited with ${rc}: ${errors}\n${listing}")
endif()
foreach(expected
    "version: 3.0" "about: \"Zarnholm Volumetrics." "plug-in types: 3"
    "identifier: 0x89157025" "factory type name: \"VQ Volumetric Fog vq_fog_e5\""
    "object type name: \"VQ Volumetric Fog (4e)\""
    "identifier: 0x07100000" "factory type name: \"Volumetrics\""
    "identifier: 0x07100001" "object type: 9999999" "family: 0x10000000"
    "factory type name: \"Surface\"")
  string(FIND "${listing}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "vq_inspect output lacks '${expected}':\n${listing}")
  endif()
endforeach()
