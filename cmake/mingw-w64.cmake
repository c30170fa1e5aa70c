# Cross-compiles the Win32 console build with Debian's mingw-w64 for i686 (the
# posix thread model, g++-mingw-w64-i686-posix): a PE32 program, which runs
# on 32-bit Windows and on 64-bit Windows alike. Programs built with it run
# here under Wine (wine32), which CTest uses to run the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QF_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QF_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One program that needs nothing beside it: the C++ and GCC run-time
# libraries and the thread library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QF_WINE NAMES wine)
if(QF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QF_WINE})
endif()
