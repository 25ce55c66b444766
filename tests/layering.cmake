# The direction of the build: the core (include/, wave/) knows nothing of the
# command line's run or of the page (neither its includes, nor its usage text,
# nor the outcomes that only a run of many inputs has), and the run knows
# nothing of the page;
# platform differences live in platform/, not in the logic of the core or the
# run; platform/ gives the system's primitives and knows nothing of the
# output's protocol, the signal policy or the run's outcomes; platform/posix/
# knows nothing of the Node build, whose own calls are platform/node/'s.
# Fails, naming the file, where a source breaks that.
#
#   cmake -DROOT=SOURCE_DIR -P layering.cmake
function(forbid pattern why)
  foreach(file IN LISTS ARGN)
    file(STRINGS ${file} found REGEX "${pattern}")
    if(found)
      file(RELATIVE_PATH name ${ROOT} ${file})
      message(SEND_ERROR "${name}: ${why}: ${found}")
    endif()
  endforeach()
endfunction()

file(GLOB core ${ROOT}/include/* ${ROOT}/wave/*)
file(GLOB run ${ROOT}/run/*)
file(GLOB platform ${ROOT}/platform/*/*)
list(FILTER run EXCLUDE REGEX "/(main\\.cpp|file_names\\.h)$")  # the entry point and the name type differ by system
forbid("#include \"(run|web)/" "the core includes the run or the page" ${core})
forbid("#include \"web/" "the run includes the page" ${run})
forbid("#if.*(_WIN32|__EMSCRIPTEN__)" "a platform test outside platform/" ${core} ${run})
file(GLOB posix ${ROOT}/platform/posix/*)
forbid("__EMSCRIPTEN__|emscripten" "the Node build's own calls belong in platform/node/" ${posix})
forbid("Syntax: MORVENTA|Usage: morventa" "the core holds the command line's usage text" ${core})
forbid("\"(skipped|collision|folder_not_walked|folder_unreadable|list_unreadable|list_not_opened|bad_jobs|last_not_folder)\""
       "the core names an outcome of the command line's run" ${core})
forbid("#include \"run/(output_file|owned_files|output_claims|convert_input|runs|report|outcomes|input_queue|find_inputs|command_options)\\.h\""
       "the platform includes the run's own rules; it gives the system's primitives alone" ${platform})
