# A fully static morventa for 64-bit ARM Linux on musl, cross-built on x86-64
# with clang and Debian's musl-dev for arm64 (dpkg --add-architecture arm64;
# it brings the cross binutils and GCC runtime it needs):
#   cmake -S . -B build-aarch64-linux -DCMAKE_TOOLCHAIN_FILE=cmake/musl-aarch64.cmake -DBUILD_TESTING=OFF
set(MORVENTA_MUSL_ARCH aarch64)
set(MORVENTA_MUSL_PACKAGE musl-dev:arm64)
set(MORVENTA_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static.cmake)
