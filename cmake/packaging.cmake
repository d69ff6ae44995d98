# What make install and make package install, and how the packages are described.
include(GNUInstallDirs)
# Set at build time for the package: make package MAINTAINER="Name <address>".
set(FRAMELABELS_MAINTAINER "framelabels developers <framelabels@users.noreply.invalid>"
    CACHE STRING "Maintainer of the Debian package")
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/framelabels)

# What make install and the package install alike: the tool stripped, with the compressed man
# page, the copyright file and the compressed changelog (package framelabels), and its debug
# information by build ID, where debuggers and the stack listing look for it (framelabels-dbg).
install(TARGETS framelabels RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(CODE "set(FRAMELABELS_INSTALLED \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/framelabels\")"
        COMPONENT tool)
# The binutils of the target (the cross ones for arm64).
install(CODE "set(FRAMELABELS_STRIP \"${CMAKE_STRIP}\")" COMPONENT tool)
install(CODE "set(FRAMELABELS_OBJCOPY \"${CMAKE_OBJCOPY}\")\nset(FRAMELABELS_READELF \"${CMAKE_READELF}\")"
        COMPONENT debug)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/strip_installed.cmake COMPONENT tool)
install(CODE "set(FRAMELABELS_BUILT \"$<TARGET_FILE:framelabels>\")" COMPONENT debug)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_debug_info.cmake COMPONENT debug)

configure_file(docs/copyright ${CMAKE_BINARY_DIR}/package/copyright @ONLY)
configure_file(docs/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
# gzip -n: no name or time stamp, so that the same sources give the same package.
foreach(compressed IN ITEMS framelabels.1 changelog)
  if(compressed STREQUAL "framelabels.1")
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/docs/framelabels.1)
  else()
    set(source ${CMAKE_BINARY_DIR}/package/changelog)
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/${compressed}.gz
                     COMMAND gzip -9 -n -c ${source} > ${CMAKE_BINARY_DIR}/package/${compressed}.gz
                     DEPENDS ${source} VERBATIM)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/package/framelabels.1.gz
                                              ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/framelabels.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tool)
foreach(component IN ITEMS tool debug)
  set(package_doc_dir ${doc_dir})
  if(component STREQUAL "debug")
    set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/framelabels-dbg)
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
          DESTINATION ${package_doc_dir} COMPONENT ${component})
endforeach()

# The README (compressed, as the documents of a package are) and the example frames beside it,
# so that a package user can try the tool on a copy as a source user can.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/README.md.gz
                   COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/README.md
                           > ${CMAKE_BINARY_DIR}/package/README.md.gz
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md VERBATIM)
add_custom_target(compressed_readme ALL DEPENDS ${CMAKE_BINARY_DIR}/package/README.md.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/README.md.gz DESTINATION ${doc_dir} COMPONENT tool)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/examples/frames/ DESTINATION ${doc_dir}/examples
        COMPONENT tool)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME framelabels)
set(CPACK_PACKAGE_CONTACT "${FRAMELABELS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FRAMELABELS_MAINTAINER}")
# The synopsis is the first line of each package's description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY IGNORE)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME framelabels)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "append the labels of numbered POV-Ray frames to their scenes
framelabels finishes a POV-Ray animation whose frames come as pairs of files:
a scene file FRAMEnnnn.pov and a label file FRAMEnnnn_TXT.pov. For frames
1, 2, 3, ... in the current directory it appends every line of the label file
that follows its marker line to the end of the scene file, then deletes the
label file. Every failure ends with a report of its cause and the failure's
condition number as exit status.")
set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME framelabels-dbg)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "framelabels (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEBUG_DESCRIPTION "debug information for framelabels
The debug information of the framelabels tool, found by its build ID. With it
the stack listing of a framelabels report names the tool's own routines with
their source lines; without it those rows read Unknown.")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool debug)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps knows only the build machine's libraries; the tool needs the same three
  # libraries everywhere, so the dependencies are those it computes for amd64.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 4.2), libstdc++6 (>= 6)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # the install scripts strip, keeping the debug information apart
include(CPack)
