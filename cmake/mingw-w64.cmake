# SPDX-License-Identifier: MIT
# Cross-building the Windows console program on Debian with mingw-w64.
#
# The posix-threads compilers: the win32-threads ones have no std::mutex or
# std::thread. Programs built here run through Wine (cmake/wine-run), which
# is also how ctest and gtest's test discovery start them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GEARFLIP_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GEARFLIP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GEARFLIP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GEARFLIP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GEARFLIP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in: the programs then need no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The linker stamps each program with SOURCE_DATE_EPOCH when that is set,
# with the time of the link otherwise: the stamp is fixed here, to the
# value given when the build is configured or else 0, so that the same
# sources make the same programs.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(GEARFLIP_PE_TIME_STAMP "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(GEARFLIP_PE_TIME_STAMP 0)
endif()
set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${GEARFLIP_PE_TIME_STAMP}")
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${GEARFLIP_PE_TIME_STAMP}")

# One Wine prefix per build tree, made on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;${CMAKE_BINARY_DIR}/wine-prefix")
