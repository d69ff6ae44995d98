# cmake -DBUILD=<build tree> -P cmake/version.cmake: prints the project's version as CMake
# configured it in that tree, for what names its files by the version outside CMake.
if(NOT BUILD)
  message(FATAL_ERROR "version.cmake: no build tree given (-DBUILD=<build tree>)")
endif()
load_cache(${BUILD} READ_WITH_PREFIX "" CMAKE_PROJECT_VERSION)
if(NOT CMAKE_PROJECT_VERSION)
  message(FATAL_ERROR "version.cmake: ${BUILD} is not a configured build tree with a version")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${CMAKE_PROJECT_VERSION}")
