# Cross-compiling the 32-bit Windows module on Debian with mingw-w64 (posix threads).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RAVLET_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
