# The core for other programs: morventa.h, libmorventa.a, a pkg-config file
# and a CMake package (find_package(morventa) gives morventa::morventa).
# Installed by `cmake --install` (component development); the tool's own
# packages leave them out. The development packages hold the same files in
# the library folder of their systems (development_package.cmake):
# morventa-dev (.deb) in Debian's multiarch folder, lib/x86_64-linux-gnu,
# where pkg-config also looks when it cross-compiles, and morventa-devel
# (.rpm) in lib64, as Fedora and openSUSE keep 64-bit libraries; each with
# the copyright file and changelog under its own name.
include(CMakePackageConfigHelpers)

write_basic_package_version_file(${PROJECT_BINARY_DIR}/morventa-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
file(WRITE ${PROJECT_BINARY_DIR}/morventa-config.cmake
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/morventa-targets.cmake\")\n")

# install_development(COMPONENT LIBDIR [EXCLUDE_FROM_ALL]): the files under
# LIBDIR (relative to the prefix) as COMPONENT.
function(install_development component libdir)
  set(package_dir ${libdir}/cmake/morventa)
  install(TARGETS morventa_library EXPORT morventa-targets-${component} ARCHIVE DESTINATION ${libdir}
          COMPONENT ${component} ${ARGN})
  install(FILES ${PROJECT_SOURCE_DIR}/include/morventa.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT ${component} ${ARGN})
  install(EXPORT morventa-targets-${component} FILE morventa-targets.cmake NAMESPACE morventa::
          DESTINATION ${package_dir} COMPONENT ${component} ${ARGN})
  install(FILES ${PROJECT_BINARY_DIR}/morventa-config.cmake ${PROJECT_BINARY_DIR}/morventa-config-version.cmake
          DESTINATION ${package_dir} COMPONENT ${component} ${ARGN})
  # The prefix is found from where the file lies, so that the installed tree
  # may move (cmake --install --prefix, a package, a copied folder).
  set(pkgconfig_dir ${libdir}/pkgconfig)
  file(RELATIVE_PATH pkgconfig_to_prefix /${pkgconfig_dir} /)
  set(CMAKE_INSTALL_LIBDIR ${libdir})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/morventa.pc.in ${PROJECT_BINARY_DIR}/pkgconfig-${component}/morventa.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig-${component}/morventa.pc DESTINATION ${pkgconfig_dir}
          COMPONENT ${component} ${ARGN})
endfunction()

install_development(development ${CMAKE_INSTALL_LIBDIR})
if(NOT WIN32)
  set(multiarch_libdir lib)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(multiarch_libdir lib/${CMAKE_LIBRARY_ARCHITECTURE})
  endif()
  set(rpm_libdir lib)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(rpm_libdir lib64)
  endif()
  # EXCLUDE_FROM_ALL: for the packages alone, never in `cmake --install`.
  install_development(morventa-dev ${multiarch_libdir} EXCLUDE_FROM_ALL)
  install_development(morventa-devel ${rpm_libdir} EXCLUDE_FROM_ALL)
  foreach(name morventa-dev morventa-devel)
    install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${name} EXCLUDE_FROM_ALL)
  endforeach()
endif()
