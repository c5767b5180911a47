# The shipped Windows programs: 32-bit, for Windows XP and later.
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
