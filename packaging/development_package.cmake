# Read by cpack for each generator when it is asked for the development
# package (cpack -D CPACK_MORVENTA_PACKAGE=development, through
# cpack_settings.cmake): morventa-dev (.deb) or morventa-devel (.rpm), as
# distributions name them, holding the files of the component development
# of packaging/library.cmake (morventa.h, libmorventa.a, morventa.pc and the
# CMake package) in the system's library folder, and the copyright file and
# changelog under the package's own name: the install component of that
# name (library.cmake). The tool's package is made by the same build
# without the variable and holds none of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_MORVENTA_DEVELOPMENT_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${CPACK_MORVENTA_DEVELOPMENT_DESCRIPTION}")
if(CPACK_GENERATOR STREQUAL "DEB")
  set(name morventa-dev)
  set(CPACK_DEBIAN_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
  # A static library and text: nothing that runs, so no library to depend on.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(name morventa-devel)
  set(CPACK_RPM_PACKAGE_NAME ${name})
  set(CPACK_RPM_PACKAGE_GROUP "Development/Libraries")
  set(CPACK_RPM_PACKAGE_SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  # Folders that other packages own (pkg-config's, CMake's).
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/lib64/pkgconfig /usr/lib64/cmake)
else()
  message(FATAL_ERROR "The development package is a .deb or an .rpm, not ${CPACK_GENERATOR}")
endif()
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
set(CPACK_INSTALL_CMAKE_PROJECTS "${build_dir};morventa;${name};/")
# Its own staging folder, beside the tool's.
set(CPACK_PACKAGE_FILE_NAME ${name}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
