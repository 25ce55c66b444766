# Installs the page's npm packages (what web/package-lock.json locks) into
# the build folder. From npm's cache alone first, so that a machine that has
# them cached builds the page offline; from the registry only when the cache
# lacks them; and when neither works, says what to run.
#
#   cmake -DNPM=npm -DSOURCE=web -DFOLDER=build-web/web-build/packages -P npm_packages.cmake

file(COPY "${SOURCE}/package.json" "${SOURCE}/package-lock.json" DESTINATION "${FOLDER}")
set(npm_ci ${NPM} ci --omit=dev --ignore-scripts --no-audit --no-fund --loglevel=error)
execute_process(COMMAND ${npm_ci} --offline WORKING_DIRECTORY "${FOLDER}"
                RESULT_VARIABLE offline OUTPUT_QUIET ERROR_QUIET)
if(NOT offline EQUAL 0)
  message(STATUS "The page's npm packages are not all in npm's cache: fetching them from the registry")
  execute_process(COMMAND ${npm_ci} WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE online)
  if(NOT online EQUAL 0)
    message(FATAL_ERROR
      "The page needs the npm packages that web/package-lock.json locks (fflate), and they are neither in "
      "npm's cache nor reachable from here. Build the page once with the network (or run `npm ci` in web/): "
      "npm keeps the packages in its cache (~/.npm), and from then on the page builds offline. Or copy "
      "~/.npm/_cacache from a machine that has built it.")
  endif()
endif()
