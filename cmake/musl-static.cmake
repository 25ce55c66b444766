# A fully static morventa on musl, for any Linux of one processor family;
# read through cmake/musl-x86_64.cmake or cmake/musl-aarch64.cmake, which set
# MORVENTA_MUSL_ARCH first. Needs clang, Debian's musl-dev of that
# architecture (which brings the GCC and binutils of that processor, whose
# runtime, linker and archiver serve here) and the C++ headers of libc++-dev.
#
# The tool uses no part of the C++ library at run time, so nothing but musl's
# libc.a and GCC's runtime (libgcc, crtbegin/crtend) is linked: -nostdlib++,
# with libc++'s headers for the few templates the sources include, and the
# project's own pieces for static builds (static/, see CMakeLists.txt). The result
# is a static PIE: no dynamic loader and no shared library, and the kernel
# still places it at a random address, as it does the distributions' builds.
#
# Clang is given a sysroot that holds musl and nothing else, made in the build
# folder from Debian's musl-dev: its headers as usr/include, its start files
# and libraries with GCC's runtime in usr/lib. --gcc-toolchain names that
# sysroot too, where no GCC is installed, so that clang never falls back to the
# system's GCC and with it to glibc's headers and start files.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MORVENTA_MUSL_ARCH})
set(musl_triple ${MORVENTA_MUSL_ARCH}-linux-musl)
# The GNU triple of Debian's binutils and GCC for the same processor.
set(gnu_triple ${MORVENTA_MUSL_ARCH}-linux-gnu)

if(NOT EXISTS /usr/lib/${musl_triple}/libc.a OR NOT EXISTS /usr/include/${musl_triple}/stdio.h)
  message(FATAL_ERROR "musl for ${MORVENTA_MUSL_ARCH} is missing: apt-get install ${MORVENTA_MUSL_PACKAGE}")
endif()

# Made once per build folder; try_compile projects are handed the same path.
if(NOT MORVENTA_MUSL_SYSROOT)
  set(MORVENTA_MUSL_SYSROOT ${CMAKE_BINARY_DIR}/musl-sysroot)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVENTA_MUSL_SYSROOT)
if(NOT EXISTS ${MORVENTA_MUSL_SYSROOT}/usr/lib/libgcc.a)
  execute_process(COMMAND ${gnu_triple}-gcc -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_gcc)
  if(no_gcc OR NOT EXISTS "${libgcc}")
    message(FATAL_ERROR "GCC's runtime for ${MORVENTA_MUSL_ARCH} is missing: apt-get install gcc-${gnu_triple}")
  endif()
  get_filename_component(gcc_runtime ${libgcc} DIRECTORY)
  file(MAKE_DIRECTORY ${MORVENTA_MUSL_SYSROOT}/usr/lib)
  file(CREATE_LINK /usr/include/${musl_triple} ${MORVENTA_MUSL_SYSROOT}/usr/include SYMBOLIC)
  # Start files and static archives only: no libc.so that a link could take.
  file(GLOB musl_files /usr/lib/${musl_triple}/*.o /usr/lib/${musl_triple}/*.a)
  foreach(path ${musl_files} ${gcc_runtime}/crtbeginS.o ${gcc_runtime}/crtendS.o
          ${gcc_runtime}/libgcc.a ${gcc_runtime}/libgcc_eh.a)
    get_filename_component(name ${path} NAME)
    file(CREATE_LINK ${path} ${MORVENTA_MUSL_SYSROOT}/usr/lib/${name} SYMBOLIC)
  endforeach()
endif()

set(CMAKE_SYSROOT ${MORVENTA_MUSL_SYSROOT})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${musl_triple})
set(CMAKE_CXX_COMPILER_TARGET ${musl_triple})
set(CMAKE_C_COMPILER_EXTERNAL_TOOLCHAIN ${MORVENTA_MUSL_SYSROOT})
set(CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN ${MORVENTA_MUSL_SYSROOT})
set(CMAKE_AR /usr/bin/${gnu_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${gnu_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${gnu_triple}-strip CACHE FILEPATH "")
set(CMAKE_LINKER /usr/bin/${gnu_triple}-ld CACHE FILEPATH "")

set(CMAKE_OBJCOPY /usr/bin/${gnu_triple}-objcopy CACHE FILEPATH "")

# What every compile and link of this build needs: libc++'s headers, told
# that the C library is musl (Debian built them for glibc), and a static PIE
# linked by that processor's linker. Given as the directory's options, not in
# CMAKE_CXX_FLAGS_INIT and CMAKE_EXE_LINKER_FLAGS_INIT, which a
# -DCMAKE_CXX_FLAGS=... on the command line would replace: the user's flags
# add to these. (The checks that CMake compiles read this file too.)
# Nothing in the tool throws, asks for a type or allocates with `new` at run
# time, and no C++ runtime is linked to serve any of them.
add_compile_options(-stdlib=libc++ -D_LIBCPP_HAS_MUSL_LIBC -fno-exceptions -fno-rtti)
add_link_options(-nostdlib++ -static-pie --ld-path=/usr/bin/${gnu_triple}-ld)

set(CMAKE_FIND_ROOT_PATH ${MORVENTA_MUSL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# For the packages (see CMakeLists.txt): the archive's system name and the
# Debian architecture of the .deb.
set(MORVENTA_STATIC_SYSTEM ${MORVENTA_MUSL_ARCH}-linux CACHE INTERNAL "Static Linux build: the archive's system name")
set(MORVENTA_DEBIAN_ARCHITECTURE ${MORVENTA_DEBIAN_ARCH} CACHE INTERNAL "Debian architecture of the static build")
