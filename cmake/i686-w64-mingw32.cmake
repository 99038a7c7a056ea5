# Cross-builds the 32-bit Windows tool with the mingw-w64 compilers of a
# Debian or Ubuntu host, and runs what it builds (the tests, test
# discovery) under Wine through wine-run next to this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MBPEEK_MINGW_PREFIX i686-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex, which the win32
# model of these compilers lacks. -static keeps its runtime out of DLLs.
set(CMAKE_C_COMPILER ${MBPEEK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MBPEEK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MBPEEK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MBPEEK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
