# The compiled-in page assets: the pages are built by npm (vite) into <repo>/dist when ui/
# changes, then tools/gen_assets.mjs turns a dist folder into a C++ table.
#
# TWINSIFT_DIST_DIR points at another folder of built pages (for example the small fixture in
# tests/e2e/fixture-dist) and skips the npm build.
find_program(TWINSIFT_NODE node REQUIRED)
find_program(TWINSIFT_NPM npm)
find_program(TWINSIFT_FLOCK flock REQUIRED)

set(twinsift_default_dist ${PROJECT_SOURCE_DIR}/dist)
set(TWINSIFT_DIST_DIR ${twinsift_default_dist} CACHE PATH "Folder of built pages compiled into the program")

# twinsift_asset_table(<target> <dist folder> [NPM]): a library that defines compiled_assets().
function(twinsift_asset_table target dist)
  cmake_parse_arguments(arg "NPM" "" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  set(depends ${PROJECT_SOURCE_DIR}/tools/gen_assets.mjs)
  # Several build folders share one working tree and one dist/: the page build and the table
  # generation hold a lock on ui/ so that no build reads a half-written dist.
  if(arg_NPM)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.pages.stamp)
    file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/*)
    list(FILTER ui_sources EXCLUDE REGEX "/node_modules/")
    set(page_config)
    foreach(file package.json vite.config.ts vite.config.js)
      if(EXISTS ${PROJECT_SOURCE_DIR}/${file})
        list(APPEND page_config ${PROJECT_SOURCE_DIR}/${file})
      endif()
    endforeach()
    add_custom_command(OUTPUT ${stamp}
                       COMMAND ${TWINSIFT_FLOCK} ${PROJECT_SOURCE_DIR}/ui ${TWINSIFT_NPM} run build
                       COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                       WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                       DEPENDS ${ui_sources} ${page_config}
                       COMMENT "Building the pages (npm run build)"
                       USES_TERMINAL VERBATIM)
    list(APPEND depends ${stamp})
    set(lock ${PROJECT_SOURCE_DIR}/ui)
  else()
    set(lock ${dist})
  endif()
  add_custom_command(OUTPUT ${out}
                     COMMAND ${TWINSIFT_FLOCK} ${lock} ${TWINSIFT_NODE} ${PROJECT_SOURCE_DIR}/tools/gen_assets.mjs
                             ${dist} ${out} ${out}.d
                     DEPENDS ${depends}
                     DEPFILE ${out}.d
                     COMMENT "Compressing the page assets of ${dist}"
                     VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC twinsift_platform_core)
  # The generated file holds long string literals of compressed bytes; nothing to warn about.
  target_compile_options(${target} PRIVATE -w)
endfunction()

if(TWINSIFT_DIST_DIR STREQUAL twinsift_default_dist)
  if(EXISTS ${PROJECT_SOURCE_DIR}/ui/index.html AND TWINSIFT_NPM)
    twinsift_asset_table(twinsift_assets ${twinsift_default_dist} NPM)
  else()
    message(WARNING "No pages to build (ui/index.html or npm missing): the program carries the test "
                    "fixture pages of tests/e2e/fixture-dist")
    twinsift_asset_table(twinsift_assets ${PROJECT_SOURCE_DIR}/tests/e2e/fixture-dist)
  endif()
else()
  twinsift_asset_table(twinsift_assets ${TWINSIFT_DIST_DIR})
endif()
