# Writes the version of this build where the programs, the manual pages and
# the packages read it:
#   the release, YYYY.MM.DD (the day it was made), alone when the sources are
#     no git checkout of their own (a release's source archive);
#   then "+g" and the commit's abbreviated hash in a git checkout;
#   then ".dirty" where tracked files differ from that commit.
# For example 2026.12.25, 2026.12.25+g1a2b3c4 or 2026.12.25+g1a2b3c4.dirty.
# Run at configure time, at every build and by cpack; a file is rewritten only
# when its text changes, so that an unchanged version rebuilds nothing:
#   cmake -DSOURCE_DIR=. -DRELEASE=2026.12.25 -DGIT=/usr/bin/git
#         -DTEMPLATE=src/platform/version.h.in -DHEADER=build/generated/platform/version.h
#         -DVERSION_FILE=build/generated/version.cmake -P cmake/build_version.cmake
foreach(needed SOURCE_DIR RELEASE TEMPLATE HEADER VERSION_FILE)
  if(NOT DEFINED ${needed})
    message(FATAL_ERROR "build_version.cmake needs -D${needed}=...")
  endif()
endforeach()
if(NOT RELEASE MATCHES "^([0-9][0-9][0-9][0-9])\\.([0-9][0-9])\\.([0-9][0-9])$")
  message(FATAL_ERROR "The release is a date, YYYY.MM.DD, not ${RELEASE}")
endif()
# As numbers, without leading zeros (the Windows version resource takes them).
math(EXPR QUARNEL_RELEASE_YEAR "${CMAKE_MATCH_1}")
math(EXPR QUARNEL_RELEASE_MONTH "1${CMAKE_MATCH_2} - 100")
math(EXPR QUARNEL_RELEASE_DAY "1${CMAKE_MATCH_3} - 100")

set(QUARNEL_VERSION ${RELEASE})
# A checkout whose commit cannot be read (no git, or a git that refuses the
# directory of another owner) is said to be one: its build is no release.
set(checkout FALSE)
if(EXISTS "${SOURCE_DIR}/.git")
  set(checkout TRUE)
endif()
if(checkout AND NOT GIT)
  message(WARNING "The sources are a git checkout, but git was not found: the version ${RELEASE} names no commit")
endif()
if(GIT)
  # The commit only where the sources are the top of a checkout: a source
  # archive unpacked inside some other repository takes none of its commits.
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  RESULT_VARIABLE failed OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE refusal ERROR_STRIP_TRAILING_WHITESPACE)
  if(failed AND checkout)
    message(WARNING "git cannot read the checkout, so the version ${RELEASE} names no commit:\n${refusal}")
  endif()
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" sources)
  endif()
  if(NOT failed AND top STREQUAL sources)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                    RESULT_VARIABLE failed OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Untracked files (a build directory, say) make no difference; the index
    # is only read, so that a build never holds git's lock.
    execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    RESULT_VARIABLE unreadable OUTPUT_VARIABLE changes ERROR_QUIET)
    if(NOT failed AND commit MATCHES "^[0-9a-f]+$")
      string(APPEND QUARNEL_VERSION "+g${commit}")
      if(unreadable OR NOT changes STREQUAL "")
        string(APPEND QUARNEL_VERSION ".dirty")
      endif()
    endif()
  endif()
endif()

# Writes the text to the file unless the file holds it already.
function(quarnel_write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()

file(READ "${TEMPLATE}" template)
string(CONFIGURE "${template}" header @ONLY)
quarnel_write_if_changed("${HEADER}" "${header}")
quarnel_write_if_changed("${VERSION_FILE}" "set(QUARNEL_VERSION \"${QUARNEL_VERSION}\")\n")
