# Packs the staged zip: its members in a fixed order, with fixed modes, no owners and no access or
# change times (zip -X), each dated SOURCE_DATE_EPOCH (the last commit's time, which make sets)
# or, without it, the start of 2026, in UTC whatever the build's time zone, so that the same
# sources give the same zip. Run with cmake -P; expects STAGE and ZIP.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch 1767225600)
endif()
file(GLOB_RECURSE members RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT members)
foreach(member IN LISTS members)
  if(member MATCHES "\\.exe$")
    file(CHMOD "${STAGE}/${member}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${STAGE}/${member}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  execute_process(COMMAND touch -d "@${epoch}" "${STAGE}/${member}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE "${ZIP}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -D -9 "${ZIP}" ${members}
                WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
