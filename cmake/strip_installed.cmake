# Runs at install time: strips the installed tool as Debian does. Expects FRAMELABELS_INSTALLED
# (the installed tool, without DESTDIR).
execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note
                        "$ENV{DESTDIR}${FRAMELABELS_INSTALLED}"
                COMMAND_ERROR_IS_FATAL ANY)
