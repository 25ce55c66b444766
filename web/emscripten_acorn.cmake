# Emscripten's optimizer runs under Node at every link and loads the module
# acorn. Debian's emscripten takes it from Debian's node-acorn, in
# /usr/share/nodejs, where only Debian's own Node looks; another Node (first
# on the path, or the one Emscripten's configuration names) fails the link
# with "Cannot find module 'acorn'". So the web build finds the folder that
# holds acorn once, here, and runs every link with that folder on NODE_PATH,
# after whatever NODE_PATH the build is started with.

set(morventa_acorn_places "${EMSCRIPTEN_ROOT_PATH}/node_modules" /usr/share/nodejs /usr/lib/nodejs
    /usr/local/lib/node_modules /usr/lib/node_modules)
if(DEFINED ENV{NODE_PATH})
  string(REPLACE ":" ";" morventa_node_path "$ENV{NODE_PATH}")
  list(PREPEND morventa_acorn_places ${morventa_node_path})
endif()
set(MORVENTA_ACORN_MODULES "")
foreach(place IN LISTS morventa_acorn_places)
  if(place AND EXISTS "${place}/acorn/package.json")
    set(MORVENTA_ACORN_MODULES "${place}")
    break()
  endif()
endforeach()
if(NOT MORVENTA_ACORN_MODULES)
  message(FATAL_ERROR "Emscripten's optimizer needs the Node module acorn, which is in none of: "
                      "${morventa_acorn_places}. On Debian: apt-get install node-acorn")
endif()
message(STATUS "Emscripten's optimizer loads acorn from ${MORVENTA_ACORN_MODULES}")

# Every target defined after this point links with that folder on NODE_PATH.
set(CMAKE_CXX_LINKER_LAUNCHER
    ${CMAKE_COMMAND} -E env --modify NODE_PATH=path_list_append:${MORVENTA_ACORN_MODULES})
