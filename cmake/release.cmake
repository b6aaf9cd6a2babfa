# SPDX-License-Identifier: MIT
# The release this tree is: its version and date, read from the newest entry
# of CHANGELOG.md, which is the one place either is written. The Debian
# changelogs of `make package` and of packaging/debian/ are made from the
# same entry.
#
# Included before project() it sets GEARFLIP_RELEASE_VERSION,
# GEARFLIP_RELEASE_DATE (YYYY-MM-DD), GEARFLIP_RELEASE_DATE_RFC2822,
# GEARFLIP_RELEASE_NOTES (the entry's text) and GEARFLIP_SOURCE_DATE_EPOCH.
#
# As a script:
#   cmake -DACTION=version -P cmake/release.cmake   prints the version
#   cmake -DACTION=source-date-epoch -P ...         prints the time stamp
#   cmake -DACTION=debian-changelog -DOUT=FILE -DREVISION=N
#         -DMAINTAINER="Name <address>" -P ...      writes Debian's changelog

# In a function, so that its working variables stay out of the includer's
# scope (CPack includes this beside scripts of its own).
function(_gearflip_read_release)
  get_filename_component(_gearflip_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(_gearflip_changelog "${_gearflip_root}/CHANGELOG.md")

  file(STRINGS "${_gearflip_changelog}" _lines ENCODING UTF-8)
  set(GEARFLIP_RELEASE_VERSION "")
  set(GEARFLIP_RELEASE_NOTES "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^## ")
      if(NOT GEARFLIP_RELEASE_VERSION STREQUAL "")
        break()
      endif()
      if(NOT _line MATCHES "^## ([0-9]+[.][0-9]+[.][0-9]+) [(]([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])[)]$")
        message(FATAL_ERROR "CHANGELOG.md: the newest entry must start \"## X.Y.Z (YYYY-MM-DD)\"; got \"${_line}\"")
      endif()
      set(GEARFLIP_RELEASE_VERSION "${CMAKE_MATCH_1}")
      set(_y "${CMAKE_MATCH_2}")
      set(_m "${CMAKE_MATCH_3}")
      set(_d "${CMAKE_MATCH_4}")
    elseif(NOT GEARFLIP_RELEASE_VERSION STREQUAL "")
      string(APPEND GEARFLIP_RELEASE_NOTES "${_line}\n")
    endif()
  endforeach()
  if(GEARFLIP_RELEASE_VERSION STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md has no entry \"## X.Y.Z (YYYY-MM-DD)\"")
  endif()
  string(STRIP "${GEARFLIP_RELEASE_NOTES}" GEARFLIP_RELEASE_NOTES)
  set(GEARFLIP_RELEASE_DATE "${_y}-${_m}-${_d}")

  # Days since 1970-01-01 of the civil date (Howard Hinnant's algorithm), for
  # the weekday Debian's date line wants and for the fallback time stamp.
  math(EXPR _m "${_m}" OUTPUT_FORMAT DECIMAL) # drops a leading zero
  math(EXPR _d "${_d}" OUTPUT_FORMAT DECIMAL)
  if(_m LESS_EQUAL 2)
    math(EXPR _y "${_y} - 1")
  endif()
  math(EXPR _era "${_y} / 400")
  math(EXPR _yoe "${_y} - ${_era} * 400")
  if(_m GREATER 2)
    math(EXPR _mp "${_m} - 3")
  else()
    math(EXPR _mp "${_m} + 9")
  endif()
  math(EXPR _doy "(153 * ${_mp} + 2) / 5 + ${_d} - 1")
  math(EXPR _doe "${_yoe} * 365 + ${_yoe} / 4 - ${_yoe} / 100 + ${_doy}")
  math(EXPR _days "${_era} * 146097 + ${_doe} - 719468")
  math(EXPR _weekday "(${_days} + 4) % 7") # 1970-01-01 was a Thursday
  set(_weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET _weekdays ${_weekday} _wd)
  math(EXPR _mon_index "${_m} - 1")
  list(GET _months ${_mon_index} _mon)
  string(SUBSTRING "${GEARFLIP_RELEASE_DATE}" 8 2 _dd)
  string(SUBSTRING "${GEARFLIP_RELEASE_DATE}" 0 4 _yyyy)
  set(GEARFLIP_RELEASE_DATE_RFC2822 "${_wd}, ${_dd} ${_mon} ${_yyyy} 00:00:00 +0000")

  # The time stamp of everything a build packs: the last commit's, so that the
  # same commit gives the same package. A tarball of `make dist` carries that
  # time in cmake/source-date-epoch (git archive writes it in); a tree with
  # neither falls back to the release day.
  set(GEARFLIP_SOURCE_DATE_EPOCH "")
  find_program(_gearflip_git git)
  mark_as_advanced(_gearflip_git)
  if(_gearflip_git AND EXISTS "${_gearflip_root}/.git")
    execute_process(COMMAND "${_gearflip_git}" -C "${_gearflip_root}" log -1 --format=%ct
      OUTPUT_VARIABLE GEARFLIP_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _rc ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      set(GEARFLIP_SOURCE_DATE_EPOCH "")
    endif()
  endif()
  if(NOT GEARFLIP_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$" AND EXISTS "${_gearflip_root}/cmake/source-date-epoch")
    file(STRINGS "${_gearflip_root}/cmake/source-date-epoch" GEARFLIP_SOURCE_DATE_EPOCH LIMIT_COUNT 1)
  endif()
  if(NOT GEARFLIP_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    math(EXPR GEARFLIP_SOURCE_DATE_EPOCH "${_days} * 86400")
  endif()
  set(GEARFLIP_RELEASE_VERSION "${GEARFLIP_RELEASE_VERSION}" PARENT_SCOPE)
  set(GEARFLIP_RELEASE_NOTES "${GEARFLIP_RELEASE_NOTES}" PARENT_SCOPE)
  set(GEARFLIP_RELEASE_DATE "${GEARFLIP_RELEASE_DATE}" PARENT_SCOPE)
  set(GEARFLIP_RELEASE_DATE_RFC2822 "${GEARFLIP_RELEASE_DATE_RFC2822}" PARENT_SCOPE)
  set(GEARFLIP_SOURCE_DATE_EPOCH "${GEARFLIP_SOURCE_DATE_EPOCH}" PARENT_SCOPE)
endfunction()
_gearflip_read_release()

# Debian's changelog: the newest entry alone, its list items as Debian's
# starred ones, the Markdown marks left out.
function(gearflip_debian_changelog out revision maintainer)
  string(REPLACE "`" "" _notes "${GEARFLIP_RELEASE_NOTES}")
  string(REPLACE "**" "" _notes "${_notes}")
  string(REGEX REPLACE "(^|\n)- " "\\1  * " _notes "${_notes}")
  string(REGEX REPLACE "\n  ([^ *])" "\n    \\1" _notes "${_notes}")
  string(REGEX REPLACE "\n\n+" "\n\n" _notes "${_notes}")
  file(WRITE "${out}"
"gearflip (${GEARFLIP_RELEASE_VERSION}-${revision}) unstable; urgency=medium

${_notes}

 -- ${maintainer}  ${GEARFLIP_RELEASE_DATE_RFC2822}
")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(ACTION STREQUAL "version")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${GEARFLIP_RELEASE_VERSION}")
  elseif(ACTION STREQUAL "source-date-epoch")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${GEARFLIP_SOURCE_DATE_EPOCH}")
  elseif(ACTION STREQUAL "debian-changelog")
    foreach(_var OUT REVISION MAINTAINER)
      if(NOT DEFINED ${_var})
        message(FATAL_ERROR "debian-changelog needs -D${_var}=...")
      endif()
    endforeach()
    gearflip_debian_changelog("${OUT}" "${REVISION}" "${MAINTAINER}")
  else()
    message(FATAL_ERROR "usage: cmake -DACTION=version|source-date-epoch|debian-changelog -P cmake/release.cmake")
  endif()
endif()
