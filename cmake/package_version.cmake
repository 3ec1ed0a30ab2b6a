# Read by cpack for each package it makes: the version of the build as the
# sources stand now, in the package's name and metadata. The build that cpack
# runs next, before it installs, gives the programs and manual pages the same.
execute_process(COMMAND ${CPACK_QUARNEL_VERSION_COMMAND} COMMAND_ERROR_IS_FATAL ANY)
include("${CPACK_QUARNEL_VERSION_FILE}")
set(CPACK_PACKAGE_VERSION "${QUARNEL_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}")
