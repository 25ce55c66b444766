# Makes the page's worker.js: one function, morventaWorker, whose body is the
# converter, the zip writer and the worker's own code, in that order. The
# page loads worker.js as a plain script and starts the worker from the text
# of that function (a Blob URL), which works where a worker cannot be loaded
# from a file: from a page opened from the disk as well as from a server.
#
#   cmake -DOUTPUT=worker.js -DCONVERTER=... -DZIP=... -DWORKER=... -P bundle_worker.cmake

set(text "// The page's worker, made by the build from the converter (the core library\n")
string(APPEND text "// compiled to WebAssembly), zip.js and page_worker.js.\n")
string(APPEND text "function morventaWorker() {\n")
foreach(part CONVERTER ZIP WORKER)
  file(READ "${${part}}" content)
  string(APPEND text "${content}\n")
endforeach()
string(APPEND text "}\n")
file(WRITE "${OUTPUT}.part" "${text}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
