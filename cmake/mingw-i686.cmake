# The shipped Windows programs: 32-bit, for Windows XP and later.
set(MINGW_ARCH i686)
# The win32 thread model: the posix one links winpthreads, which imports
# GetTickCount64, missing on Windows XP, so the programs would not load
# there. GoogleTest needs std::mutex, which this model lacks in GCC 12, so
# this tree builds the programs only (QUORVEX_TESTS=OFF); the tests run from
# the 64-bit tree.
set(MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
