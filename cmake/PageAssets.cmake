# The page and its asset table: the page is bundled with esbuild from npm, then compressed by
# tools/embed-assets.mjs into a C++ table. Defines the library halvorin_assets.
set(page_dir ${CMAKE_BINARY_DIR}/page)
set(page_keys /index.html /assets/index-LCSbiwp1.js /assets/index-P0FoBa53.css)
set(page_files)
set(asset_arguments)
foreach(key IN LISTS page_keys)
  list(APPEND page_files ${page_dir}${key})
  list(APPEND asset_arguments ${key}=${page_dir}${key})
endforeach()

find_program(HALVORIN_NODE node)
if(NOT HALVORIN_NODE OR NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/esbuild/package.json)
  message(WARNING "The page cannot be built yet: install Node.js and run `npm ci` in "
                  "${PROJECT_SOURCE_DIR} (scripts/setup does both).")
endif()

file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/src/*.js)
add_custom_command(
  OUTPUT ${page_files}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_page_tools.cmake
  COMMAND node ui/build.mjs ${page_dir} --api-base ${HALVORIN_API_BASE}
  COMMAND ${CMAKE_COMMAND} -E touch ${page_files}
  DEPENDS ${PROJECT_SOURCE_DIR}/ui/build.mjs ${PROJECT_SOURCE_DIR}/ui/index.html
          ${PROJECT_SOURCE_DIR}/ui/style.css ${PROJECT_SOURCE_DIR}/package-lock.json
          ${page_sources}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Building the page"
  VERBATIM)

set(asset_table ${CMAKE_BINARY_DIR}/generated/built_in_assets.cpp)
add_custom_command(
  OUTPUT ${asset_table}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND node tools/embed-assets.mjs ${asset_table} ${asset_arguments}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/embed-assets.mjs ${page_files}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Compressing the page into the asset table"
  VERBATIM)

add_library(halvorin_assets STATIC ${asset_table})
target_link_libraries(halvorin_assets PUBLIC halvorin_platform)
