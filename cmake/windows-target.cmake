# Every Windows program runs on Windows XP: XP API level, subsystem 5.01,
# static C and C++ runtime, nothing but the system's own DLLs.
add_compile_definitions(_WIN32_WINNT=0x0501 WINVER=0x0501)
add_link_options(-static -static-libgcc -static-libstdc++
  -Wl,--major-subsystem-version,5,--minor-subsystem-version,1
  -Wl,--major-os-version,5,--minor-os-version,1)
