# Packs the static release of one architecture: NAME.tar.gz, one folder NAME holding both programs
# stripped, each pointing by a debug link to its debug file, with the man pages, the README, the
# licence and the example frames; and NAME-debug.tar.gz, the same folder holding only the debug
# files, so that unpacking it over the first puts them beside the programs, where the stack
# listing looks. Members sorted, owned by root, folders and programs 0755 and other files 0644
# whatever the umask they were staged under, dated SOURCE_DATE_EPOCH, gzip without a name or
# time: the same sources give the same tarballs. Run with cmake -P; expects NAME, OUT (the folder
# of the tarballs), SOURCES, PROGRAMS (the built programs, a list), STRIP and OBJCOPY.
cmake_minimum_required(VERSION 3.25)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch 1767225600)
endif()
set(stage "${OUT}/tarball-stage")
set(tool "${stage}/tool/${NAME}")
set(debug "${stage}/debug/${NAME}")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${tool}" "${debug}")
foreach(built IN LISTS PROGRAMS)
  get_filename_component(program "${built}" NAME)
  execute_process(COMMAND "${OBJCOPY}" --only-keep-debug --compress-debug-sections "${built}"
                          "${debug}/${program}.debug" COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${debug}/${program}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND "${STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note
                          -o "${tool}/${program}" "${built}" COMMAND_ERROR_IS_FATAL ANY)
  # The link names the debug file without a folder and carries its checksum.
  execute_process(COMMAND "${OBJCOPY}" --add-gnu-debuglink=${program}.debug "${tool}/${program}"
                  WORKING_DIRECTORY "${debug}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(COPY "${SOURCES}/docs/framelabels.1" "${SOURCES}/docs/framelabels-from.1" "${SOURCES}/README.md"
          "${SOURCES}/LICENSE" DESTINATION "${tool}")
file(COPY "${SOURCES}/examples/frames/" DESTINATION "${tool}/examples")
foreach(part IN ITEMS tool debug)
  set(archive "${OUT}/${NAME}.tar.gz")
  if(part STREQUAL "debug")
    set(archive "${OUT}/${NAME}-debug.tar.gz")
  endif()
  execute_process(
    COMMAND tar --sort=name --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@${epoch}
                --mode=u=rwX,go=rX -C "${stage}/${part}" -cf - "${NAME}"
    COMMAND gzip -9 -n
    OUTPUT_FILE "${archive}" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "${archive}")
endforeach()
file(REMOVE_RECURSE "${stage}")
