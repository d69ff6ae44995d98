# Runs at install time: puts the debug information of the built tool where debuggers and the
# stack listing look for it, by build ID: <prefix>/lib/debug/.build-id/xx/yyyy.debug. Expects
# FRAMELABELS_BUILT (the tool in the build tree, before stripping).
if(NOT FRAMELABELS_OBJCOPY)
  set(FRAMELABELS_OBJCOPY objcopy)
endif()
if(NOT FRAMELABELS_READELF)
  set(FRAMELABELS_READELF readelf)
endif()
execute_process(COMMAND "${FRAMELABELS_READELF}" --notes "${FRAMELABELS_BUILT}" OUTPUT_VARIABLE notes
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${FRAMELABELS_BUILT} has no build ID")
endif()
set(debug_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/${CMAKE_MATCH_1}")
set(debug_file "${debug_dir}/${CMAKE_MATCH_2}.debug")
file(MAKE_DIRECTORY "${debug_dir}")
message(STATUS "Installing: ${debug_file}")
execute_process(COMMAND "${FRAMELABELS_OBJCOPY}" --only-keep-debug --compress-debug-sections "${FRAMELABELS_BUILT}"
                        "${debug_file}"
                COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
