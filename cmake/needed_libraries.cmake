# Fails unless TOOL needs the C library alone (libc.so.N) among the shared
# libraries that its dynamic section names, and unless the same reading of
# CONTROL, a binary of the build that links the C++ library, finds it there:
# a reading that finds nothing proves nothing.
#
#   cmake -DREADELF=readelf -DTOOL=morventa -DCONTROL=morventa_tests -P needed_libraries.cmake
function(needed_libraries binary result)
  execute_process(COMMAND ${READELF} -dW ${binary} RESULT_VARIABLE status OUTPUT_VARIABLE dynamic ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} -dW ${binary} failed (${status}): ${err}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
  set(names)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

needed_libraries(${CONTROL} control)
if(NOT control MATCHES "libstdc\\+\\+\\.so")
  message(FATAL_ERROR "the reading finds no libstdc++ in ${CONTROL}, which links it: needed ${control}")
endif()
needed_libraries(${TOOL} needed)
set(others ${needed})
list(FILTER others EXCLUDE REGEX "^libc\\.so\\.[0-9]+$")
if(others OR NOT needed)
  message(FATAL_ERROR "${TOOL} needs ${needed}: the C library alone was meant (cmake/no_cxx_library.cmake)")
endif()
message(STATUS "${TOOL} needs ${needed} alone")
