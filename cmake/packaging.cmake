# SPDX-License-Identifier: MIT
# The Debian package: `make package` (cpack -G DEB in the build tree).
#
# The package holds what `cmake --install` puts under a /usr prefix, with the
# man page gzipped and the licence as Debian wants it: LICENSE becomes the
# machine-readable copyright file, beside a changelog.Debian.gz.

set(GEARFLIP_PACKAGE_MAINTAINER "Gearflip developers <gearflip@example.org>" CACHE STRING
  "Maintainer field of the Debian package: a name and an e-mail address in angle brackets")
# The day this version was released: the date of its changelog entry, fixed
# so that the same sources give the same package.
set(GEARFLIP_RELEASE_DATE "Wed, 23 Dec 2026 00:00:00 +0000")

if(NOT GEARFLIP_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+[.][^<>@ ]+>$")
  message(FATAL_ERROR "GEARFLIP_PACKAGE_MAINTAINER must be a name and an address in angle "
    "brackets, as in \"A. Maintainer <maintainer@example.org>\"; got \"${GEARFLIP_PACKAGE_MAINTAINER}\"")
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "gearflip")
set(CPACK_PACKAGE_VENDOR "the Gearflip developers")
set(CPACK_PACKAGE_CONTACT "${GEARFLIP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "switch hidden features of Korvane DOS Version 1.22p on and off")
set(CPACK_PACKAGE_DESCRIPTION
"Gearflip switches the hidden features of one DOS game build, Korvane DOS
Version 1.22p, on and off by rewriting single bytes of the game's program
file GAME.NEW in the current directory, at 50 known positions and nowhere
else. It shows a one-screen, PC-style text menu of 18 options whose states
are read back from the file on every cycle, and quits with a short show of
coloured lines and tones.
.
It runs in any xterm-compatible terminal of 80 columns and 25 rows. Sound
is optional: SDL2 is opened only when the first tone plays.")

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
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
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

# --- Debian's copyright file and changelog -----------------------------------
# The copyright file in the machine-readable format, its text taken from
# LICENSE. Debian calls this form of the MIT licence Expat.
set(GEARFLIP_DEBIAN_DIR "${CMAKE_BINARY_DIR}/debian-doc")
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" _licence_lines)
set(_holder "")
set(_terms "")
set(_in_terms FALSE)
foreach(_line IN LISTS _licence_lines)
  if(_line MATCHES "^Copyright \\(c\\) (.+)$")
    set(_holder "${CMAKE_MATCH_1}")
    set(_in_terms TRUE)
  elseif(_in_terms)
    if(_line STREQUAL "")
      string(APPEND _terms " .\n")
    else()
      string(APPEND _terms " ${_line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ [.]\n" "" _terms "${_terms}")
if(_holder STREQUAL "" OR _terms STREQUAL "")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line followed by the licence text")
endif()
file(WRITE "${GEARFLIP_DEBIAN_DIR}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Gearflip
Upstream-Contact: ${GEARFLIP_PACKAGE_MAINTAINER}

Files: *
Copyright: ${_holder}
License: Expat

License: Expat
${_terms}")

file(WRITE "${GEARFLIP_DEBIAN_DIR}/changelog.Debian"
"gearflip (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Gearflip ${PROJECT_VERSION}.

 -- ${GEARFLIP_PACKAGE_MAINTAINER}  ${GEARFLIP_RELEASE_DATE}
")

# What lintian is told to let pass, each with its reason.
file(WRITE "${GEARFLIP_DEBIAN_DIR}/gearflip"
"# The package is built to be installed from a file, not uploaded to Debian's
# archive: there is no bug asking for it to close.
gearflip: initial-upload-closes-no-bugs
# The help text is data: the editor stand-in opens it, and a system may drop
# /usr/share/doc.
gearflip: package-contains-documentation-outside-usr-share-doc [usr/share/gearflip/KRV_TZQ.TXT]
")

# In CPack's staging folder, before the package is built: man pages gzipped,
# as Debian keeps them; LICENSE replaced by the copyright file and the
# changelog; the lintian overrides; and the sections strip leaves in that
# Debian's own tools take out. -n: no name or time stamp inside the gzip, so
# the same input gives the same bytes.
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
file(COPY "@GEARFLIP_DEBIAN_DIR@/copyright" "@GEARFLIP_DEBIAN_DIR@/changelog.Debian"
  DESTINATION "${_doc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gearflip_gzip("${_doc}/changelog.Debian")
file(COPY "@GEARFLIP_DEBIAN_DIR@/gearflip" DESTINATION "${_usr}/share/lintian/overrides"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(EXISTS "@CMAKE_STRIP@")
  execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note
    "${_usr}/@CMAKE_INSTALL_BINDIR@/gearflip" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "strip failed on gearflip")
  endif()
endif()
]=] _gearflip_debian_stage @ONLY)
file(WRITE "${GEARFLIP_DEBIAN_STAGE_SCRIPT}" "${_gearflip_debian_stage}")
set(CPACK_PRE_BUILD_SCRIPTS "${GEARFLIP_DEBIAN_STAGE_SCRIPT}")

include(CPack)
