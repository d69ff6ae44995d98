# Runs at install time: puts the debug information of the built tool where debuggers and the
# stack listing look for it, by build ID: <prefix>/lib/debug/.build-id/xx/yyyy.debug. Expects
# FRAMELABELS_BUILT (the tool in the build tree, before stripping). A program left unstripped
# (FRAMELABELS_STRIP set and empty) keeps its debug information, and gets no file of it here.
if(DEFINED ENV{FRAMELABELS_STRIP} AND "$ENV{FRAMELABELS_STRIP}" STREQUAL "")
  return()
endif()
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
set(debug_dir "${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/${CMAKE_MATCH_1}")
set(debug_name "${CMAKE_MATCH_2}.debug")
# Made beside the built program, then installed as any file is (file(INSTALL) adds DESTDIR),
# 0644.
set(made "${FRAMELABELS_BUILT}.build-id.debug")
execute_process(COMMAND "${FRAMELABELS_OBJCOPY}" --only-keep-debug --compress-debug-sections "${FRAMELABELS_BUILT}"
                        "${made}"
                COMMAND_ERROR_IS_FATAL ANY)
set(new_folder NO)
if(NOT EXISTS "$ENV{DESTDIR}${debug_dir}")
  set(new_folder YES)
endif()
file(INSTALL "${made}" DESTINATION "${debug_dir}" RENAME "${debug_name}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(new_folder)  # 0755 whatever the umask, as install_folders.cmake makes the others
  file(CHMOD "$ENV{DESTDIR}${debug_dir}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
file(REMOVE "${made}")
