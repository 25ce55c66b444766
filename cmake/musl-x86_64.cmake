# A fully static morventa for x86-64 Linux on musl (Debian's musl-dev, clang,
# libc++-dev for the C++ headers):
#   cmake -S . -B build-x86_64-linux -DCMAKE_TOOLCHAIN_FILE=cmake/musl-x86_64.cmake -DBUILD_TESTING=OFF
set(MORVENTA_MUSL_ARCH x86_64)
set(MORVENTA_MUSL_PACKAGE musl-dev)
set(MORVENTA_DEBIAN_ARCH amd64)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static.cmake)
