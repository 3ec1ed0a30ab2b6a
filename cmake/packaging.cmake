# Install rules and packages: a .deb on Linux, a .zip on Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VENDOR "Quarnel developers")
set(CPACK_PACKAGE_CONTACT "Quarnel developers <quarnel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Builds the GEOLOC.DAT country table from registry and GeoIP files")
# The package's programs: quarnel builds the table, quarnel-table reads it,
# quarnel-fetch downloads what quarnel reads.
set(QUARNEL_PROGRAMS quarnel quarnel-table)
if(TARGET quarnel-fetch)
  list(APPEND QUARNEL_PROGRAMS quarnel-fetch)
endif()
# The packages carry the version of the build in their names and their
# metadata. cpack takes it afresh when it starts (cmake/package_version.cmake),
# before it brings the build up to date, so that a commit made since the last
# configure is named as the programs inside name it.
set(CPACK_PACKAGE_VERSION ${QUARNEL_VERSION})
set(CPACK_QUARNEL_VERSION_COMMAND ${QUARNEL_VERSION_COMMAND})
set(CPACK_QUARNEL_VERSION_FILE ${QUARNEL_VERSION_FILE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_version.cmake)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  # The programs are linked stripped (cmake/windows.cmake).
  install(TARGETS ${QUARNEL_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # The archive holds the programs, the README and the licence at its top level.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS ${QUARNEL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The installed programs carry no symbols (the ones in the build tree
  # keep them, for profiling); DESTDIR is where cpack stages the package.
  if(CMAKE_STRIP)
    foreach(program IN LISTS QUARNEL_PROGRAMS)
      install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)")
    endforeach()
  endif()
  # The nightly job names the programs by the absolute paths they are
  # installed under, which are known only when installing (cpack installs
  # under its own prefix); the build tree gets a copy that names the
  # programs in the build tree, for the tests.
  if(TARGET quarnel-fetch)
    set(QUARNEL_BINDIR ${CMAKE_BINARY_DIR})
    configure_file(scripts/quarnel-nightly.in ${CMAKE_BINARY_DIR}/quarnel-nightly @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    install(CODE "
      include(\"${QUARNEL_VERSION_FILE}\")
      set(QUARNEL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      set(nightly \"\$ENV{DESTDIR}\${QUARNEL_BINDIR}/quarnel-nightly\")
      message(STATUS \"Installing: \${nightly}\")
      configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/scripts/quarnel-nightly.in\" \"\${nightly}\" @ONLY
                     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${nightly}\")")
  endif()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Debian's place for the licence.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

  # The manual pages carry the date and the version of the build in their
  # headings; Debian keeps manual pages compressed (plain where gzip is missing).
  find_program(QUARNEL_GZIP gzip)
  set(QUARNEL_MANUALS ${QUARNEL_PROGRAMS})
  if(TARGET quarnel-fetch)
    list(APPEND QUARNEL_MANUALS quarnel-nightly)
  endif()
  foreach(program IN LISTS QUARNEL_MANUALS)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1)
    set(manual ${CMAKE_BINARY_DIR}/man/${program}.1)
    set(commands COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${manual} -DVERSION_FILE=${QUARNEL_VERSION_FILE}
                         -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual_page.cmake)
    if(QUARNEL_GZIP)
      list(APPEND commands COMMAND ${QUARNEL_GZIP} -9nf ${manual})
      string(APPEND manual .gz)
    endif()
    add_custom_command(
      OUTPUT ${manual}
      ${commands}
      DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual_page.cmake ${QUARNEL_VERSION_FILE}
      VERBATIM)
    add_custom_target(${program}_manual ALL DEPENDS ${manual})
    add_dependencies(${program}_manual quarnel_version_files)
    install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  find_program(QUARNEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(QUARNEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    # quarnel-fetch is linked with the system's libcurl, libarchive and zlib.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libcurl4, libarchive13, zlib1g")
  endif()
endif()

include(CPack)
