# The core for other programs: morventa.h, libmorventa.a, a pkg-config file
# and a CMake package (find_package(morventa) gives morventa::morventa).
# Installed by `cmake --install`; the tool's own packages leave them out
# (component development).
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/morventa)
install(TARGETS morventa_library EXPORT morventa-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/morventa.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(EXPORT morventa-targets NAMESPACE morventa:: DESTINATION ${package_dir} COMPONENT development)

file(WRITE ${PROJECT_BINARY_DIR}/morventa-config.cmake
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/morventa-targets.cmake\")\n")
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morventa-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morventa-config.cmake ${PROJECT_BINARY_DIR}/morventa-config-version.cmake
        DESTINATION ${package_dir} COMPONENT development)

# The prefix is found from where the file lies, so that the installed tree
# may move (cmake --install --prefix, a package, a copied folder).
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pkgconfig_to_prefix /${pkgconfig_dir} /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/morventa.pc.in ${PROJECT_BINARY_DIR}/morventa.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morventa.pc DESTINATION ${pkgconfig_dir} COMPONENT development)
