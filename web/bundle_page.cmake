# Makes the page's page.js: its scripts (web/page/, in the order given) in
# the body of one function that runs at once, so that the names each script
# declares at its top stay within the page's own code and none of them is a
# global of the window, shared with the browser's names and worker.js's.
# One plain script, as a page opened from the disk can load no modules.
#
#   cmake -DOUTPUT=page.js -DSCRIPTS="names.js|outcomes.js|..." -P bundle_page.cmake

set(text "// The page's scripts, made by the build from web/page/ in one scope of their own.\n")
string(APPEND text "(() => {\n'use strict';\n")
string(REPLACE "|" ";" scripts "${SCRIPTS}")
foreach(script IN LISTS scripts)
  get_filename_component(name "${script}" NAME)
  file(READ "${script}" content)
  string(APPEND text "\n// ---- ${name}\n${content}")
endforeach()
string(APPEND text "})();\n")
file(WRITE "${OUTPUT}.part" "${text}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
