# Builds the web UI into OUT_DIR (the dist_ui folder beside the programs):
# type check, then the production bundle. Run by the C++ build with
#   cmake -DUI_DIR=<ui> -DOUT_DIR=<dist_ui> -DSTAMP=<file> -P build_ui.cmake
if(NOT EXISTS "${UI_DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR "The UI's Node packages are missing: run scripts/setup.sh (npm ci in ui/)")
endif()
execute_process(COMMAND "${UI_DIR}/node_modules/.bin/tsc" --noEmit -p tsconfig.json
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "UI type check failed")
endif()
# Each build folder gets its own output, so two builds never share a folder.
execute_process(COMMAND "${UI_DIR}/node_modules/.bin/vite" build --logLevel warn --outDir "${OUT_DIR}" --emptyOutDir
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "UI build failed")
endif()
file(TOUCH "${STAMP}")
