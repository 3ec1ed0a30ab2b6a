# Install rules and packages: a .deb on Linux, a .zip on Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VENDOR "Quarnel developers")
set(CPACK_PACKAGE_CONTACT "Quarnel developers <quarnel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Builds the GEOLOC.DAT country table from registry and GeoIP files")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  # quarnel.exe is linked stripped (cmake/windows.cmake).
  install(TARGETS quarnel RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # The archive holds the program, the README and the licence at its top level.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS quarnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The installed program carries no symbols (the one in the build tree
  # keeps them, for profiling); DESTDIR is where cpack stages the package.
  if(CMAKE_STRIP)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quarnel>\"
      COMMAND_ERROR_IS_FATAL ANY)")
  endif()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Debian's place for the licence.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

  # The manual page carries the date of the build in its heading; Debian
  # keeps manual pages compressed (plain where gzip is missing).
  find_program(QUARNEL_GZIP gzip)
  set(QUARNEL_MANUAL ${CMAKE_BINARY_DIR}/man/quarnel.1)
  set(QUARNEL_MANUAL_COMMANDS
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/man/quarnel.1 -DOUTPUT=${QUARNEL_MANUAL}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/date_manual.cmake)
  if(QUARNEL_GZIP)
    list(APPEND QUARNEL_MANUAL_COMMANDS COMMAND ${QUARNEL_GZIP} -9nf ${QUARNEL_MANUAL})
    string(APPEND QUARNEL_MANUAL .gz)
  endif()
  add_custom_command(
    OUTPUT ${QUARNEL_MANUAL}
    ${QUARNEL_MANUAL_COMMANDS}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/quarnel.1 ${CMAKE_CURRENT_SOURCE_DIR}/cmake/date_manual.cmake
    VERBATIM)
  add_custom_target(quarnel_manual ALL DEPENDS ${QUARNEL_MANUAL})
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
