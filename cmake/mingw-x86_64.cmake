# The same sources as 64-bit Windows programs, for running the Windows build
# of the tests under Wine on hosts that cannot execute 32-bit code.
set(MINGW_ARCH x86_64)
set(MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
