# SPDX-License-Identifier: MIT
# The Debian package: `make package` (cpack -G DEB in the build tree).
#
# The package holds what `cmake --install` puts under a /usr prefix, with the
# man page gzipped and the licence as Debian wants it: LICENSE becomes the
# machine-readable copyright file, beside a changelog.Debian.gz. The same
# sources give the same package whatever the umask and the folder.

set(GEARFLIP_PACKAGE_MAINTAINER "Gearflip developers <gearflip@example.org>" CACHE STRING
  "Maintainer field of the Debian package: a name and an e-mail address in angle brackets")

if(NOT GEARFLIP_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+[.][^<>@ ]+>$")
  message(FATAL_ERROR "GEARFLIP_PACKAGE_MAINTAINER must be a name and an address in angle "
    "brackets, as in \"A. Maintainer <maintainer@example.org>\"; got \"${GEARFLIP_PACKAGE_MAINTAINER}\"")
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "gearflip")
set(CPACK_PACKAGE_VENDOR "the Gearflip developers")
set(CPACK_PACKAGE_CONTACT "${GEARFLIP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The summary, the long description and the home page are those of
# packaging/debian/control, so that both packages say the same.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/debian/control" _control_lines ENCODING UTF-8)
set(_in_description FALSE)
set(GEARFLIP_HOMEPAGE "")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_DESCRIPTION "")
foreach(_line IN LISTS _control_lines)
  if(_line MATCHES "^Homepage: (.+)$")
    set(GEARFLIP_HOMEPAGE "${CMAKE_MATCH_1}")
  elseif(_line MATCHES "^Description: (.+)$")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_MATCH_1}")
    set(_in_description TRUE)
  elseif(_in_description AND _line MATCHES "^ (.*)$")
    string(APPEND CPACK_PACKAGE_DESCRIPTION "${CMAKE_MATCH_1}\n")
  else()
    set(_in_description FALSE)
  endif()
endforeach()
string(STRIP "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
if(GEARFLIP_HOMEPAGE STREQUAL "" OR CPACK_PACKAGE_DESCRIPTION STREQUAL "")
  message(FATAL_ERROR "packaging/debian/control has no Homepage or no Description with a long text")
endif()

# Every installed path is relative to the prefix (the editor stand-in finds
# the help text from its own folder), so CPack may stage under any prefix.
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GEARFLIP_PACKAGE_MAINTAINER}")
# Free software whose only use is a game that is not: Debian's contrib, and
# there its games, whose programs live in /usr/games (the stage script below
# moves it; the program finds its helper folder from either).
set(CPACK_DEBIAN_PACKAGE_SECTION "contrib/games")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${GEARFLIP_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The editor stand-in hands the help text to sensible-editor when neither
# VISUAL nor EDITOR is set; everything else it calls is Essential.
set(GEARFLIP_SCRIPT_DEPENDS "sensible-utils")
# Audio is opened with dlopen on the first tone and Gearflip keeps its timing
# without it, so SDL is wanted but not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
find_program(GEARFLIP_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(GEARFLIP_DPKG_SHLIBDEPS)
if(GEARFLIP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${GEARFLIP_SCRIPT_DEPENDS}")
else()
  # The versions of Debian 12, the oldest system this is built and tested on.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), ${GEARFLIP_SCRIPT_DEPENDS}")
endif()

# --- Debian's copyright file, changelog and lintian overrides ---------------
# The copyright file and the overrides are packaging/debian/'s, which the
# package test holds against LICENSE; the changelog is written from the
# newest entry of CHANGELOG.md.
set(GEARFLIP_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging/debian")
set(GEARFLIP_DEBIAN_DIR "${CMAKE_BINARY_DIR}/debian-doc")
gearflip_debian_changelog("${GEARFLIP_DEBIAN_DIR}/changelog.Debian"
  "${CPACK_DEBIAN_PACKAGE_RELEASE}" "${GEARFLIP_PACKAGE_MAINTAINER}")

# In CPack's staging folder, before the package is built: man pages gzipped,
# as Debian keeps them; LICENSE replaced by the copyright file, CHANGELOG.md
# by changelog.gz beside Debian's own; the program in /usr/games; the
# lintian overrides; the sections
# strip leaves in that Debian's own tools take out; and every mode set
# outright, since the folders the install makes follow the builder's umask.
# -n: no name or time stamp inside the gzip, so the same input gives the
# same bytes.
set(GEARFLIP_DEBIAN_STAGE_SCRIPT "${CMAKE_BINARY_DIR}/cpack-debian-stage.cmake")
string(CONFIGURE [=[
set(_usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(_doc "${_usr}/@CMAKE_INSTALL_DOCDIR@")
find_program(_gzip gzip)
if(NOT _gzip)
  message(FATAL_ERROR "gzip is needed to build the Debian package")
endif()
function(gearflip_gzip file)
  execute_process(COMMAND "${_gzip}" -9nf "${file}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()
file(GLOB_RECURSE _pages "${_usr}/@CMAKE_INSTALL_MANDIR@/*")
list(FILTER _pages EXCLUDE REGEX "[.]gz$")
foreach(_page IN LISTS _pages)
  gearflip_gzip("${_page}")
endforeach()
file(REMOVE "${_doc}/LICENSE")
file(RENAME "${_doc}/CHANGELOG.md" "${_doc}/changelog")
gearflip_gzip("${_doc}/changelog")
file(COPY_FILE "@GEARFLIP_PACKAGING_DIR@/copyright" "${_doc}/copyright")
file(COPY_FILE "@GEARFLIP_DEBIAN_DIR@/changelog.Debian" "${_doc}/changelog.Debian")
gearflip_gzip("${_doc}/changelog.Debian")
file(MAKE_DIRECTORY "${_usr}/share/lintian/overrides")
file(COPY_FILE "@GEARFLIP_PACKAGING_DIR@/gearflip.lintian-overrides" "${_usr}/share/lintian/overrides/gearflip")
if(EXISTS "@CMAKE_STRIP@")
  execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note
    "${_usr}/@CMAKE_INSTALL_BINDIR@/gearflip" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "strip failed on gearflip")
  endif()
endif()
file(RENAME "${_usr}/@CMAKE_INSTALL_BINDIR@" "${_usr}/games")
file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_entry IN LISTS _entries)
  if(IS_DIRECTORY "${_entry}" OR _entry MATCHES "/usr/games/[^/]+$|/@GEARFLIP_HELPER_SUBDIR@/[^/]+$")
    file(CHMOD "${_entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${_entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
]=] _gearflip_debian_stage @ONLY)
file(WRITE "${GEARFLIP_DEBIAN_STAGE_SCRIPT}" "${_gearflip_debian_stage}")
set(CPACK_PRE_BUILD_SCRIPTS "${GEARFLIP_DEBIAN_STAGE_SCRIPT}")

# After the package is built: the modes of its ar members are those of the
# files CPack wrote them from, which follow the umask; dpkg-deb writes 0644,
# and so does this, in each member's header.
set(GEARFLIP_DEBIAN_FIX_SCRIPT "${CMAKE_BINARY_DIR}/cpack-debian-modes.cmake")
file(WRITE "${GEARFLIP_DEBIAN_FIX_SCRIPT}" [=[
find_program(_gearflip_dd dd)
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  file(READ "${_deb}" _magic LIMIT 8)
  if(NOT _magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${_deb} is no ar archive")
  endif()
  file(SIZE "${_deb}" _size)
  set(_mode_file "${_deb}.mode")
  file(WRITE "${_mode_file}" "100644  ")
  set(_header 8)
  while(_header LESS _size)
    # A header is 60 bytes: name 16, time 12, owner 6, group 6, mode 8 at
    # offset 40, size 10, "`\n"; the data follows, padded to an even length.
    math(EXPR _size_at "${_header} + 48")
    file(READ "${_deb}" _member_size OFFSET ${_size_at} LIMIT 10)
    string(STRIP "${_member_size}" _member_size)
    if(NOT _member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${_deb}: an ar header without a size at ${_header}")
    endif()
    math(EXPR _mode_at "${_header} + 40")
    execute_process(COMMAND "${_gearflip_dd}" "if=${_mode_file}" "of=${_deb}" bs=1 "seek=${_mode_at}"
      conv=notrunc status=none RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "could not set the mode of a member of ${_deb}")
    endif()
    math(EXPR _header "${_header} + 60 + ${_member_size} + ${_member_size} % 2")
  endwhile()
  file(REMOVE "${_mode_file}")
endforeach()
]=])
set(CPACK_POST_BUILD_SCRIPTS "${GEARFLIP_DEBIAN_FIX_SCRIPT}")

# The time stamp of every file in the package, unless the builder sets one:
# the last commit's (cmake/release.cmake), asked when the package is made,
# since commits come and go without a new configure.
set(GEARFLIP_CPACK_PROJECT_CONFIG "${CMAKE_BINARY_DIR}/cpack-project-config.cmake")
file(WRITE "${GEARFLIP_CPACK_PROJECT_CONFIG}"
"if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  include(\"${PROJECT_SOURCE_DIR}/cmake/release.cmake\")
  set(ENV{SOURCE_DATE_EPOCH} \${GEARFLIP_SOURCE_DATE_EPOCH})
endif()
")
set(CPACK_PROJECT_CONFIG_FILE "${GEARFLIP_CPACK_PROJECT_CONFIG}")

include(CPack)
