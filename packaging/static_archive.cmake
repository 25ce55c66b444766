# Read by cpack for each generator of a static build (through
# cpack_settings.cmake). The archive takes the "archive" component alone,
# at its top; the .deb takes the usual install.
if(CPACK_GENERATOR STREQUAL "TGZ")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${build_dir};morventa;archive;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
