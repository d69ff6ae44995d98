# Runs at install time: strips the installed tool as Debian does. Expects FRAMELABELS_INSTALLED
# (the installed tool, without DESTDIR).
if(NOT FRAMELABELS_STRIP)
  set(FRAMELABELS_STRIP strip)
endif()
execute_process(COMMAND "${FRAMELABELS_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note
                        "$ENV{DESTDIR}${FRAMELABELS_INSTALLED}"
                COMMAND_ERROR_IS_FATAL ANY)
