# What make install and make package install, and how the packages are described.
include(GNUInstallDirs)
# Set at build time for the package: make package MAINTAINER="Name <address>".
set(FRAMELABELS_MAINTAINER "framelabels developers <framelabels@users.noreply.invalid>"
    CACHE STRING "Maintainer of the Debian package")
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/framelabels)
# Every folder an install or a package makes is 0755 whatever the umask of the one who builds
# (install_folders.cmake, before and after each component's files); files and programs get 0644
# and 0755 from install() itself.
set(install_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR} ${CMAKE_INSTALL_MANDIR}
    ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DATADIR}/doc ${doc_dir} ${doc_dir}/examples
    ${CMAKE_INSTALL_DATADIR}/doc/framelabels-dbg ${CMAKE_INSTALL_DATADIR}/licenses
    ${CMAKE_INSTALL_DATADIR}/licenses/framelabels lib lib/debug lib/debug/.build-id)
foreach(component IN ITEMS tool debug docs)
  install(CODE "set(FRAMELABELS_FOLDERS \"${install_folders}\")\nset(FRAMELABELS_FOLDERS_STEP begin)"
          COMPONENT ${component})
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_folders.cmake COMPONENT ${component})
endforeach()

# Components: tool (package framelabels: both programs, stripped unless the environment's
# FRAMELABELS_STRIP is set and empty, their compressed man pages, the example frames), debug
# (framelabels-dbg: the debug information by build ID, where debuggers and the stack listing look
# for it; none from the static trees, whose debug files are the debug tarball's) and docs (the
# README and the licence as they are, for make install and the RPM). The Debian documents (the
# copyright file, the compressed changelog and README) go only into a component-wise install, as
# cpack's of tool and debug: a plain cmake --install leaves them out.
# The binutils of the target (the cross ones for arm64).
install(CODE "set(FRAMELABELS_STRIP \"${CMAKE_STRIP}\")" COMPONENT tool)
if(NOT FRAMELABELS_STATIC)
  install(CODE "set(FRAMELABELS_OBJCOPY \"${CMAKE_OBJCOPY}\")\nset(FRAMELABELS_READELF \"${CMAKE_READELF}\")"
          COMPONENT debug)
endif()
foreach(program IN ITEMS framelabels framelabels-from)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(CODE "set(FRAMELABELS_INSTALLED \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")"
          COMPONENT tool)
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/strip_installed.cmake COMPONENT tool)
  if(NOT FRAMELABELS_STATIC)
    install(CODE "set(FRAMELABELS_BUILT \"$<TARGET_FILE:${program}>\")" COMPONENT debug)
    install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_debug_info.cmake COMPONENT debug)
  endif()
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
          DESTINATION ${package_doc_dir} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The README (compressed in the Debian package, as its documents are) and the example frames
# beside it, so that a package user can try the tool on a copy as a source user can.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/README.md.gz
                   COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/README.md
                           > ${CMAKE_BINARY_DIR}/package/README.md.gz
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md VERBATIM)
add_custom_target(compressed_readme ALL DEPENDS ${CMAKE_BINARY_DIR}/package/README.md.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/README.md.gz DESTINATION ${doc_dir} COMPONENT tool
        EXCLUDE_FROM_ALL)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/examples/frames/ DESTINATION ${doc_dir}/examples
        COMPONENT tool)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION ${doc_dir} COMPONENT docs)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/framelabels COMPONENT docs)

foreach(component IN ITEMS tool debug docs)
  install(CODE "set(FRAMELABELS_FOLDERS_STEP end)" COMPONENT ${component})
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_folders.cmake COMPONENT ${component})
endforeach()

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
  # libraries everywhere, so the dependencies are those it computes for amd64: both programs ask
  # for GLIBCXX_3.4.30, which libstdc++6 has from 12 on.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 4.2), libstdc++6 (>= 12)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # the install scripts strip, keeping the debug information apart
# The modes of what is packed, whatever the umask: the staged folders 0755, the .deb's members 0644.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_folders.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_members.cmake)

# The RPMs' spec is the project's own, which the source RPM carries: its version must be this one.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/framelabels.spec spec_version REGEX "^Version:")
string(REGEX REPLACE "^Version:[ \t]*" "" spec_version "${spec_version}")
if(NOT spec_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/framelabels.spec has version ${spec_version}, the project ${PROJECT_VERSION}")
endif()
if(NOT FRAMELABELS_STATIC AND NOT CMAKE_CROSSCOMPILING)
  # The source RPM (target package_srpm, after make dist): the spec and the source tarball.
  add_custom_target(package_srpm
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/rpmbuild.sh source
            ${CMAKE_BINARY_DIR}/framelabels-${PROJECT_VERSION}.tar.gz ${CMAKE_BINARY_DIR}
            "${FRAMELABELS_MAINTAINER}"
    BYPRODUCTS ${CMAKE_BINARY_DIR}/framelabels-${PROJECT_VERSION}-1.src.rpm
    VERBATIM)
endif()

if(FRAMELABELS_STATIC)
  # The static release: the tarballs (target package_tarballs) and the RPM (package_rpm).
  set(release_name framelabels-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  add_custom_target(package_tarballs
    COMMAND ${CMAKE_COMMAND} -DNAME=${release_name} -DOUT=${CMAKE_BINARY_DIR}
            -DSOURCES=${PROJECT_SOURCE_DIR} -DSTRIP=${CMAKE_STRIP} -DOBJCOPY=${CMAKE_OBJCOPY}
            "-DPROGRAMS=$<TARGET_FILE:framelabels>;$<TARGET_FILE:framelabels-from>"
            -P ${PROJECT_SOURCE_DIR}/cmake/tarball.cmake
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${release_name}.tar.gz ${CMAKE_BINARY_DIR}/${release_name}-debug.tar.gz
    VERBATIM)
  add_dependencies(package_tarballs framelabels framelabels-from)

  # The RPM (target package_rpm), from the project's spec: rpmbuild packs this tree as it is
  # built.
  add_custom_target(package_rpm
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/rpmbuild.sh binary ${CMAKE_BINARY_DIR}
            ${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_BINARY_DIR} "${FRAMELABELS_MAINTAINER}"
    BYPRODUCTS ${CMAKE_BINARY_DIR}/framelabels-${PROJECT_VERSION}-1.${CMAKE_SYSTEM_PROCESSOR}.rpm
    VERBATIM)
  add_dependencies(package_rpm framelabels framelabels-from compressed_docs)
endif()
include(CPack)
