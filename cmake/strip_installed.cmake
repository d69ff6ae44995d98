# Runs at install time: strips the installed tool as Debian does. Expects FRAMELABELS_INSTALLED
# (the installed tool, without DESTDIR). FRAMELABELS_STRIP in the environment, set and empty
# (make install STRIP=), leaves the program as built, for a packager's own strip (dh_strip,
# find-debuginfo) to split off its debug information.
if(DEFINED ENV{FRAMELABELS_STRIP})
  set(FRAMELABELS_STRIP "$ENV{FRAMELABELS_STRIP}")
  if(FRAMELABELS_STRIP STREQUAL "")
    return()
  endif()
elseif(NOT FRAMELABELS_STRIP)
  set(FRAMELABELS_STRIP strip)
endif()
execute_process(COMMAND "${FRAMELABELS_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note
                        "$ENV{DESTDIR}${FRAMELABELS_INSTALLED}"
                COMMAND_ERROR_IS_FATAL ANY)
