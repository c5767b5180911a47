// The words of the device layer's error lines on the platform the tests are
// built for: Windows names its module and system calls as Windows does,
// Linux as Linux does. Written as regular-expression fragments.
#pragma once

#include <string>

#ifdef _WIN32
inline const std::string DEVICE_MODULE = "win32";
inline const std::string OPEN_CALL = "CreateFile";
inline const std::string SEEK_CALL = "SetFilePointer";
inline const std::string CLOSE_CALL = "CloseHandle";
#else
inline const std::string DEVICE_MODULE = "linux";
inline const std::string OPEN_CALL = "open";
inline const std::string SEEK_CALL = "lseek";
inline const std::string CLOSE_CALL = "close";
#endif
