# Writes the manual page SOURCE to OUTPUT with its .TH heading set to the
# build: the date (the day of the build, UTC; $SOURCE_DATE_EPOCH when set, for
# builds that must come out byte for byte alike) and "Quarnel " + the version
# that cmake/build_version.cmake wrote to VERSION_FILE:
#   cmake -DSOURCE=man/quarnel.1 -DOUTPUT=build/man/quarnel.1
#         -DVERSION_FILE=build/generated/version.cmake -P cmake/manual_page.cmake
string(TIMESTAMP today "%Y-%m-%d" UTC)
include("${VERSION_FILE}")
file(READ "${SOURCE}" page)
set(heading "^(\\.TH [^ \n]+ [^ \n]+ )\"[^\"\n]*\" \"[^\"\n]*\"")
if(NOT page MATCHES "${heading}")
  message(FATAL_ERROR "${SOURCE}: no .TH line with a date and a version at the top")
endif()
string(REGEX REPLACE "${heading}" "\\1\"${today}\" \"Quarnel ${QUARNEL_VERSION}\"" built "${page}")
file(WRITE "${OUTPUT}" "${built}")
