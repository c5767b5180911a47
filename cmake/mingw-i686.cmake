# The shipped Windows programs: 32-bit, for Windows XP and later.
set(MINGW_ARCH i686)
# The win32 thread model keeps the runtime on APIs that Windows XP has.
set(MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
