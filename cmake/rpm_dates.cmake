# Runs before cpack packs the RPM (CPACK_PRE_BUILD_SCRIPTS): dates every staged file and folder
# SOURCE_DATE_EPOCH. rpm only clamps later times to it, and the installed sources keep their
# checkout's times, which differ from clone to clone.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch 1767225600)
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS staged)
  execute_process(COMMAND touch -h -d "@${epoch}" "${path}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
