# What make install and make package install, and how the packages are described.
include(GNUInstallDirs)
# Set at build time for the package: make package MAINTAINER="Name <address>".
set(FRAMELABELS_MAINTAINER "framelabels developers <framelabels@users.noreply.invalid>"
    CACHE STRING "Maintainer of the Debian package")
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/framelabels)

# What make install and the package install alike: the tool and framelabels-from stripped, with
# their compressed man pages, the copyright file and the compressed changelog (package
# framelabels), and their debug information by build ID, where debuggers and the stack listing
# look for it (framelabels-dbg).
# The binutils of the target (the cross ones for arm64).
install(CODE "set(FRAMELABELS_STRIP \"${CMAKE_STRIP}\")" COMPONENT tool)
install(CODE "set(FRAMELABELS_OBJCOPY \"${CMAKE_OBJCOPY}\")\nset(FRAMELABELS_READELF \"${CMAKE_READELF}\")"
        COMPONENT debug)
foreach(program IN ITEMS framelabels framelabels-from)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(CODE "set(FRAMELABELS_INSTALLED \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")"
          COMPONENT tool)
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/strip_installed.cmake COMPONENT tool)
  install(CODE "set(FRAMELABELS_BUILT \"$<TARGET_FILE:${program}>\")" COMPONENT debug)
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_debug_info.cmake COMPONENT debug)
endforeach()

configure_file(docs/copyright ${CMAKE_BINARY_DIR}/package/copyright @ONLY)
configure_file(docs/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
# gzip -n: no name or time stamp, so that the same sources give the same package.
foreach(compressed IN ITEMS framelabels.1 framelabels-from.1 changelog)
  if(compressed STREQUAL "changelog")
    set(source ${CMAKE_BINARY_DIR}/package/changelog)
  else()
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/docs/${compressed})
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/${compressed}.gz
                     COMMAND gzip -9 -n -c ${source} > ${CMAKE_BINARY_DIR}/package/${compressed}.gz
                     DEPENDS ${source} VERBATIM)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/package/framelabels.1.gz
                                              ${CMAKE_BINARY_DIR}/package/framelabels-from.1.gz
                                              ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/framelabels.1.gz
              ${CMAKE_BINARY_DIR}/package/framelabels-from.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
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
condition number as exit status. framelabels-from N does the same from frame N
on, to go on after a run that stopped early.")
set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME framelabels-dbg)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "framelabels (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEBUG_DESCRIPTION "debug information for framelabels
The debug information of framelabels and framelabels-from, found by their
build IDs. With it the stack listing of a report names the tool's own routines
with their source lines; without it those rows read Unknown.")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool debug)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps knows only the build machine's libraries; the programs need the same three
  # libraries everywhere, so the dependencies are those it computes for amd64 (libstdc++ 11 for
  # framelabels-from).
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 4.2), libstdc++6 (>= 11)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # the install scripts strip, keeping the debug information apart

if(FRAMELABELS_STATIC)
  # The static release: the RPM (cpack -G RPM) and the tarballs (target package_tarballs).
  set(release_name framelabels-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  add_custom_target(package_tarballs
    COMMAND ${CMAKE_COMMAND} -DNAME=${release_name} -DOUT=${CMAKE_BINARY_DIR}
            -DSOURCES=${PROJECT_SOURCE_DIR} -DSTRIP=${CMAKE_STRIP} -DOBJCOPY=${CMAKE_OBJCOPY}
            "-DPROGRAMS=$<TARGET_FILE:framelabels>;$<TARGET_FILE:framelabels-from>"
            -P ${PROJECT_SOURCE_DIR}/cmake/tarball.cmake
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${release_name}.tar.gz ${CMAKE_BINARY_DIR}/${release_name}-debug.tar.gz
    VERBATIM)
  add_dependencies(package_tarballs framelabels framelabels-from)

  # The RPM holds what the Debian package holds, and the licence where Fedora and openSUSE keep
  # licences; one package of both components, named and laid out as those distributions do.
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/framelabels COMPONENT licence)
  set(CPACK_GENERATOR RPM)
  set(CPACK_COMPONENTS_ALL tool licence)
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_RPM_PACKAGE_LICENSE "Apache-2.0")
  set(CPACK_RPM_PACKAGE_GROUP "Applications/Multimedia")
  # A placeholder, as the maintainer's address is, until the project has a home page.
  set(CPACK_RPM_PACKAGE_URL "https://framelabels.invalid/")
  set(CPACK_RPM_PACKAGE_VENDOR "The framelabels developers")
  set(CPACK_RPM_PACKAGE_SUMMARY "Append the labels of numbered POV-Ray frames to their scenes")
  # The Debian description without its synopsis line.
  string(FIND "${CPACK_DEBIAN_TOOL_DESCRIPTION}" "\n" synopsis_end)
  math(EXPR synopsis_end "${synopsis_end} + 1")
  string(SUBSTRING "${CPACK_DEBIAN_TOOL_DESCRIPTION}" ${synopsis_end} -1 rpm_description)
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${rpm_description}")
  set(CPACK_PACKAGE_RELOCATABLE OFF)  # installed where the system puts packages, as theirs are
  # Nothing to require: the programs are static (rpm would ask for a dynamic linker's hash style).
  set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
  set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/docs/rpm-changelog)
  # The folders the system's own packages own stay theirs.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
      /usr/share/licenses)
  # Every staged file dated by the commit before rpm packs it.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/rpm_dates.cmake)
  # The programs are stripped already (and may be another architecture's); no build-id links,
  # which the debug tarball replaces. The package's time is the commit's, its host a fixed name,
  # its payload xz, which every rpm since 2010 reads.
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define __os_install_post %{nil}
%define _build_id_links none
%define packager ${FRAMELABELS_MAINTAINER}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _binary_payload w9.xzdio")
endif()
include(CPack)
