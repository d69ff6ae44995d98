# Runs after cpack has made the packages (CPACK_POST_BUILD_SCRIPTS): every member of each .deb's
# ar container (debian-binary, control.tar.gz, data.tar.gz) gets mode 0644 in its header, as
# dpkg-deb writes it. cpack writes each member's mode from its staged file, and so from the umask
# of the one who builds; dpkg reads no member's mode, but the package's bytes hold it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  set(offset 8)  # after "!<arch>\n"
  while(offset LESS size)
    # A member's header: name 16, mtime 12, uid 6, gid 6, mode 8, size 10, "`\n" 2.
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
                            sh "${package}" ${mode_offset} COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
