# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers. The
# POSIX thread model (the -posix compilers) gives std::thread, std::mutex and
# std::shared_mutex; its runtime is linked statically so that the .exe files
# run without DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNOLINK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNOLINK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNOLINK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNOLINK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNOLINK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test programs through Wine; scripts/test-wine points
# VARNOLINK_WINE_RUNNER at a wrapper that gives Wine its prefix.
if(DEFINED ENV{VARNOLINK_WINE_RUNNER})
  set(CMAKE_CROSSCOMPILING_EMULATOR $ENV{VARNOLINK_WINE_RUNNER})
endif()
