# Writes the manual page SOURCE to OUTPUT with the date in its .TH heading
# set to the day of the build (UTC; $SOURCE_DATE_EPOCH when set, for builds
# that must come out byte for byte alike):
#   cmake -DSOURCE=man/quarnel.1 -DOUTPUT=build/man/quarnel.1 -P cmake/date_manual.cmake
string(TIMESTAMP today "%Y-%m-%d" UTC)
file(READ "${SOURCE}" page)
string(REGEX REPLACE "^(\\.TH [^ \n]+ [^ \n]+ )\"[^\"\n]*\"" "\\1\"${today}\"" dated "${page}")
if(dated STREQUAL page AND NOT page MATCHES "^\\.TH [^ \n]+ [^ \n]+ \"${today}\"")
  message(FATAL_ERROR "${SOURCE}: no .TH line with a date at the top")
endif()
file(WRITE "${OUTPUT}" "${dated}")
