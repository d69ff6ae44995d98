# Packs the staged zip: its members in a fixed order, each with the time of SOURCE_DATE_EPOCH
# (the last commit's, which make sets) or, without it, the start of 2026, in UTC whatever the
# build's time zone, so that the same sources give the same zip. Run with cmake -P; expects
# STAGE and ZIP.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(when "2026-01-01 00:00:00")
else()
  string(TIMESTAMP when "%Y-%m-%d %H:%M:%S" UTC)  # takes SOURCE_DATE_EPOCH
endif()
file(GLOB members RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT members)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                        ${CMAKE_COMMAND} -E tar cf "${ZIP}" --format=zip "--mtime=${when} UTC"
                        ${members}
                WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
