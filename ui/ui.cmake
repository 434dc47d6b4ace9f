# The web UI as a build step: its bundle goes to dist_ui beside the programs,
# where the LAN web server looks for it. The test data folder keeps its own
# small fixture for the tests that need a fixed set of files.
set(OMBREL_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(OMBREL_DIST_UI ${CMAKE_BINARY_DIR}/dist_ui)
file(GLOB_RECURSE OMBREL_UI_INPUTS CONFIGURE_DEPENDS
     ${OMBREL_UI_DIR}/src/*.ts ${OMBREL_UI_DIR}/src/*.tsx ${OMBREL_UI_DIR}/src/*.css
     ${OMBREL_UI_DIR}/public/* ${OMBREL_UI_DIR}/gen/*.mjs)
list(APPEND OMBREL_UI_INPUTS
     ${OMBREL_UI_DIR}/index.html ${OMBREL_UI_DIR}/package-lock.json
     ${OMBREL_UI_DIR}/vite.config.ts ${OMBREL_UI_DIR}/tsconfig.json)
set(OMBREL_UI_STAMP ${CMAKE_BINARY_DIR}/ui_build.stamp)
add_custom_command(
  OUTPUT ${OMBREL_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${OMBREL_UI_DIR} -DOUT_DIR=${OMBREL_DIST_UI} -DSTAMP=${OMBREL_UI_STAMP}
          -P ${OMBREL_UI_DIR}/build_ui.cmake
  DEPENDS ${OMBREL_UI_INPUTS} ${OMBREL_UI_DIR}/build_ui.cmake
  COMMENT "Building the web UI into ${OMBREL_DIST_UI}"
  VERBATIM)
add_custom_target(ombrel_ui ALL DEPENDS ${OMBREL_UI_STAMP})
