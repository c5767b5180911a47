# The same sources as 64-bit Windows programs, for running the Windows build
# of the tests under Wine on hosts that cannot execute 32-bit code.
set(MINGW_ARCH x86_64)
# GoogleTest needs std::mutex, which only the posix thread model has here.
set(MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
