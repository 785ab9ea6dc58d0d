# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
# The posix-threads flavour of the compiler is used (GoogleTest needs
# std::mutex); its runtime, winpthread included, is linked statically, so
# aacout.dll and the programs need no DLL beyond the C runtime.
# Programs built here (tests, the host) run under Wine when it is installed
# (CMAKE_CROSSCOMPILING_EMULATOR), which also lets CTest discover the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(AACOUT_MINGW_TRIPLET i686-w64-mingw32)

foreach(lang C CXX)
  if(lang STREQUAL "C")
    set(driver gcc)
  else()
    set(driver g++)
  endif()
  find_program(AACOUT_MINGW_${lang} NAMES ${AACOUT_MINGW_TRIPLET}-${driver}-posix)
  if(NOT AACOUT_MINGW_${lang})
    message(FATAL_ERROR "${AACOUT_MINGW_TRIPLET}-${driver}-posix not found (apt-get install g++-mingw-w64-i686)")
  endif()
  set(CMAKE_${lang}_COMPILER ${AACOUT_MINGW_${lang}})
endforeach()
set(CMAKE_RC_COMPILER ${AACOUT_MINGW_TRIPLET}-windres)
find_program(CMAKE_OBJDUMP ${AACOUT_MINGW_TRIPLET}-objdump)
find_program(CMAKE_NM ${AACOUT_MINGW_TRIPLET}-nm)

# Libraries and headers come only from the MinGW sysroot (and from prefixes
# given in CMAKE_PREFIX_PATH / CMAKE_FIND_ROOT_PATH, such as a cross-built
# GoogleTest); programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${AACOUT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not report the build machine's (Linux) libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${AACOUT_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Static runtimes (libgcc, libstdc++, winpthread) in every program and in the
# DLL, so that nothing runs with the compiler's DLLs on the path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

find_program(AACOUT_WINE NAMES wine)
if(AACOUT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${AACOUT_WINE})
endif()
