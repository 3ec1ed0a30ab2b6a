# Install rules and packages: a .deb on Linux, a .zip on Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VENDOR "Quarnel developers")
set(CPACK_PACKAGE_CONTACT "Quarnel developers <quarnel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Builds the GEOLOC.DAT country table from registry and GeoIP files")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  install(TARGETS quarnel RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # The archive holds the program and the README at its top level.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS quarnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Debian keeps manual pages compressed; plain where gzip is missing.
  set(QUARNEL_MANUAL ${CMAKE_CURRENT_SOURCE_DIR}/man/quarnel.1)
  find_program(QUARNEL_GZIP gzip)
  if(QUARNEL_GZIP)
    set(QUARNEL_MANUAL ${CMAKE_BINARY_DIR}/man/quarnel.1.gz)
    add_custom_command(
      OUTPUT ${QUARNEL_MANUAL}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${QUARNEL_GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/man/quarnel.1 > ${QUARNEL_MANUAL}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/quarnel.1
      VERBATIM)
    add_custom_target(quarnel_manual ALL DEPENDS ${QUARNEL_MANUAL})
  endif()
  install(FILES ${QUARNEL_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  find_program(QUARNEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(QUARNEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

include(CPack)
