# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread needs). Programs and tests run on Linux under Wine (cmake/Wine.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ARC_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ARC_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ARC_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ARC_MINGW_TRIPLET}-windres)
# Libraries and headers come from the compiler's own tree and from the prefixes named in
# CMAKE_PREFIX_PATH (the dependencies built for Windows), never from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/${ARC_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
