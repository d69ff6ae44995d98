# Cross-builds framelabels.exe for 64-bit Windows on Debian: clang for the mingw-w64 target, the
# libraries of Debian's g++-mingw-w64-x86-64-posix, lld, a PDB for DbgHelp, everything static so
# that the exe needs only the DLLs every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(target x86_64-w64-mingw32)
set(mingw_gcc /usr/lib/gcc/${target}/12-posix)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${target})
set(CMAKE_CXX_COMPILER_TARGET ${target})
set(CMAKE_RC_COMPILER ${target}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CXX_FLAGS_INIT "-isystem ${mingw_gcc}/include/c++ -isystem ${mingw_gcc}/include/c++/${target}")
# CodeView debug information, which DbgHelp reads from the PDB.
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-O2 -g -gcodeview -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2 -g -gcodeview -DNDEBUG")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fuse-ld=lld -L${mingw_gcc} -static -lpthread -Wno-unused-command-line-argument -Wl,--no-insert-timestamp")

# The tests run under wine.
find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh)
endif()
