# Cross-compiles the DOS build with a DJGPP cross compiler (target
# i586-pc-msdosdjgpp, GCC 12 or later with libstdc++): the one on the PATH,
# or else the one in /opt/djgpp/bin. Programs built with it run here under
# DOSBox, which CTest uses to run the tests (cmake/dosbox-run.sh).
set(CMAKE_SYSTEM_NAME DOS)
set(CMAKE_SYSTEM_PROCESSOR i586)
# The platform file of this folder: DOS is no system CMake knows.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

set(QF_DJGPP_PREFIX i586-pc-msdosdjgpp)
find_program(QF_DJGPP_CXX NAMES ${QF_DJGPP_PREFIX}-g++ PATHS /opt/djgpp/bin NO_CACHE REQUIRED)
get_filename_component(QF_DJGPP_BIN ${QF_DJGPP_CXX} DIRECTORY)
set(CMAKE_CXX_COMPILER ${QF_DJGPP_CXX})
set(CMAKE_C_COMPILER ${QF_DJGPP_BIN}/${QF_DJGPP_PREFIX}-gcc)
set(CMAKE_AR ${QF_DJGPP_BIN}/${QF_DJGPP_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QF_DJGPP_BIN}/${QF_DJGPP_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${QF_DJGPP_BIN}/${QF_DJGPP_PREFIX}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)


set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/dosbox-run.sh)
