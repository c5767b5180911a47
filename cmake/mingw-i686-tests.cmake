# The 32-bit build of the tests: the shipped programs' target (i686) with
# the posix thread model, which GoogleTest needs (std::mutex). The tests it
# builds run the shipped programs of the build/win32 tree
# (QUORVEX_SHIPPED_BUILD) in the 32-bit Wine of tools/guest32's guest; they
# are never shipped, so their runtime may import what Windows XP lacks.
set(MINGW_ARCH i686)
set(MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
