# Compiles SlotOrder.cpp with -fdump-lang-class and checks the vtables of Atmosphere (Plugged and
# ParamObj's 41 slots, then the atmosphere's four) and Plugin (six, no destructor) slot by slot.
# The destructor occupies two entries in this ABI (complete and deleting).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CXX} -std=c++17 -I${SOURCE_ROOT} -fdump-lang-class -c ${SOURCE} -o slots.o
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling ${SOURCE} failed: ${errors}")
endif()
file(GLOB dumps ${WORK}/*.class)
list(LENGTH dumps count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one class dump in ${WORK}, found: ${dumps}")
endif()
file(READ ${dumps} dump)

function(slots_of class out)
  string(FIND "${dump}" "Vtable for ${class}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no vtable of ${class} in the dump")
  endif()
  string(SUBSTRING "${dump}" ${at} -1 rest)
  string(FIND "${rest}" "\n\n" end)
  string(SUBSTRING "${rest}" 0 ${end} table)
  # The two header lines name the class and its vtable symbol; the entries follow.
  foreach(line 1 2)
    string(FIND "${table}" "\n" eol)
    math(EXPR eol "${eol} + 1")
    string(SUBSTRING "${table}" ${eol} -1 table)
  endforeach()
  string(REGEX MATCHALL "::[A-Za-z_~][A-Za-z0-9_]*" names "${table}")
  string(REPLACE "::" "" names "${names}")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(plugged UniqueID ObjectType ObjectTypeFamily TypeName Name Execute Load Save PostLoad
    AdditionalPostLoad SetLanguage GetExternalData ~Atmosphere ~Atmosphere Clone Update
    AnimationStart AnimationUpdate AnimationEnd CreateDefaultParameter SetSubPlug
    SubPlugWidgetType SubPlugType SubPlugCreate GetAdditionalOptions OnAdditionalOptionsSel
    UseAlternateSubPlugScheme GetSubPlugInfo HandleDependsOnMessage HandleDependedOnByMessage
    ParamVersion OldVersionParamLoad OldVersionNumParams ParamVersionConvert ParamPostLoad
    SubPlugVersion OldVersionNumSubPlug GradientVersion OldVersionNumGradients RenderPrepare
    RenderEnd ShowSubPlugsBtn Fog ObsoleteFog GLSetup SkyColors)
set(plugin UniqueID ObjectType ObjectTypeFamily Create TypeName Flags)

slots_of(Atmosphere atmosphere)
slots_of(Plugin factory)
if(NOT atmosphere STREQUAL "${plugged}")
  message(FATAL_ERROR "Atmosphere slots:\n  ${atmosphere}\nexpected:\n  ${plugged}")
endif()
if(NOT factory STREQUAL "${plugin}")
  message(FATAL_ERROR "Plugin slots:\n  ${factory}\nexpected:\n  ${plugin}")
endif()
list(LENGTH atmosphere n)
message(STATUS "Atmosphere: ${n} vtable entries in order; Plugin: 6 in order")
