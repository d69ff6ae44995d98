# Runs at install time, around each component's files: the folders an install makes get 0755,
# whatever the umask of the one who installs (CMake's default folder permissions pass through
# mkdir, which the umask cuts down). Only the folders this install makes: one that was there
# before keeps its mode (Debian's /usr/local/bin is 2775, group staff). Expects
# FRAMELABELS_FOLDERS_STEP (begin, before the first file; end, after the last) and
# FRAMELABELS_FOLDERS (the install's folders, relative to the prefix).
if(FRAMELABELS_FOLDERS_STEP STREQUAL "begin")
  if(DEFINED framelabels_made_folders)
    return()  # a full install begins every component at once
  endif()
  set(framelabels_made_folders "")
  set(top "$ENV{DESTDIR}")
  set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(folders "")
  foreach(folder IN LISTS FRAMELABELS_FOLDERS)
    list(APPEND folders "${prefix}/${folder}")
  endforeach()
  # The prefix and the folders above it, up to DESTDIR, which is the packager's own.
  set(folder "${prefix}")
  while(NOT folder STREQUAL top AND NOT folder STREQUAL "/" AND NOT folder STREQUAL "")
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  foreach(folder IN LISTS folders)
    if(NOT EXISTS "${folder}")
      list(APPEND framelabels_made_folders "${folder}")
    endif()
  endforeach()
elseif(FRAMELABELS_FOLDERS_STEP STREQUAL "end")
  foreach(folder IN LISTS framelabels_made_folders)
    if(IS_DIRECTORY "${folder}")
      file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endif()
