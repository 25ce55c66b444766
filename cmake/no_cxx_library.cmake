# The native build links the tool with the C library alone, as the static
# builds do (cmake/musl-static.cmake): no libstdc++, libm or libgcc_s to map,
# relocate and bind at every start, which for a 60 KB conversion is most of
# its time. The tool's code takes the templates of the C++ library from its
# headers, never throws and asks for no type at run time; the rest of the
# runtime it needs, allocation, std::string's members and the misuse
# reports of the containers, is platform/posix/cxx_runtime.cpp, linked into
# the tool alone. Anything else of the C++ library that the code comes to
# call fails the tool's link with an undefined reference, and the test
# tool_links_the_c_library_alone reads the built tool's needed libraries.
#
# Only for libstdc++'s headers on glibc, the native build: the sanitizer and
# fuzz builds keep the C++ library (their runtimes replace allocation and
# report through it), the static and web builds have their own, and the
# tests, batch_convert and the library's users link the C++ library as
# usual.
#
# Read by CMakeLists.txt after the tool's target is defined; sets
# MORVENTA_NO_CXX_LIBRARY when the tool is linked so.
set(MORVENTA_NO_CXX_LIBRARY OFF)
if(NOT (WIN32 OR EMSCRIPTEN OR MORVENTA_STATIC_SYSTEM OR MORVENTA_SANITIZE OR MORVENTA_FUZZ))
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#include <cstddef>\n#if !defined(__GLIBCXX__) || !defined(__GLIBC__)\n#error not libstdc++ on glibc\n#endif\nint main() {}"
                            MORVENTA_LIBSTDCXX_ON_GLIBC)
  if(MORVENTA_LIBSTDCXX_ON_GLIBC)
    set(MORVENTA_NO_CXX_LIBRARY ON)
    target_sources(morventa PRIVATE platform/posix/cxx_runtime.cpp)
    # Every default library left out, and the C library and GCC's static
    # runtime named again, last on the line, as the compiler's own driver
    # orders them; never libgcc_s, as nothing of the tool unwinds, nor libm.
    # (-nostdlib++ would leave both in with clang.) The unused members of
    # the instantiated templates are dropped (--gc-sections).
    target_link_options(morventa PRIVATE -nodefaultlibs -Wl,--gc-sections)
    target_link_libraries(morventa PRIVATE morventa_library gcc c gcc)
  endif()
endif()
