# Stops the build with a clear message when the page cannot be built here.
find_program(node_program node)
if(NOT node_program)
  message(FATAL_ERROR "Node.js is missing; the page is built with it. Install Node.js, then run "
                      "`npm ci` in ${SOURCE_DIR} (scripts/setup does both).")
endif()
if(NOT EXISTS "${SOURCE_DIR}/node_modules/esbuild/package.json")
  message(FATAL_ERROR "The page's build tools are not installed: run `npm ci` in ${SOURCE_DIR} "
                      "(scripts/setup does it).")
endif()
