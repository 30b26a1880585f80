# Cross build for 32-bit Windows, the host application's platform, with Debian's i686 mingw-w64
# toolchain (package g++-mingw-w64-i686). The posix threading variant keeps std::thread and
# std::mutex available to the tests.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VQ_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VQ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VQ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VQ_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VQ_MINGW_TRIPLET}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${VQ_MINGW_TRIPLET}-ranlib CACHE FILEPATH "Ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${VQ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Floating-point arithmetic in SSE2 registers, as on x86-64, instead of the x87 unit: x87 carries
# doubles and floats on in 80-bit registers and rounds them only when they are stored, so results
# would depend on register allocation, and single-precision distances would not be single
# precision. Every processor that runs the host has SSE2; the compiler realigns the stack where a
# caller built with other tools hands over one aligned to 4 bytes only.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The host loads the DLL into its own process: it must bring its C++ runtime (libstdc++, libgcc,
# winpthread) with it and need nothing but Windows' own DLLs and the host's core, which the stand-in
# core (zarn_core.dll) likewise builds in. The test programs likewise run under wine without
# mingw's runtime DLLs on the path. Each image then has a runtime of its own: no exception crosses
# from one image into another.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under wine (Debian's wine with its 32-bit part, wine32).
find_program(VQ_WINE wine)
if(VQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VQ_WINE})
endif()
