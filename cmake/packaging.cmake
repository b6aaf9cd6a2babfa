# The Debian package: `make package` (cpack -G DEB in the build tree).
#
# The package holds exactly what `cmake --install` puts under a /usr prefix.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "gearflip")
set(CPACK_PACKAGE_VENDOR "Gearflip developers")
set(CPACK_PACKAGE_CONTACT "Gearflip developers")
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

# The installed EDIT.COM names the folder of the help text, and the install
# rule writes it from CMAKE_INSTALL_PREFIX while installing. Without DESTDIR,
# CPack installs with that prefix set to its staging folder, which would end
# up in the script; with DESTDIR the prefix stays /usr and only the files
# move.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Gearflip developers")
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Audio is opened with dlopen on the first tone and Gearflip keeps its timing
# without it, so SDL is wanted but not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
find_program(GEARFLIP_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(GEARFLIP_DPKG_SHLIBDEPS)
if(GEARFLIP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The versions of Debian 12, the oldest system this is built and tested on.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()

# Debian keeps manual pages gzipped; the install rule ships the plain page,
# so it is compressed in CPack's staging folder before the package is built.
# Without gzip the page stays plain, which man reads as well.
set(GEARFLIP_GZIP_MAN_SCRIPT "${CMAKE_BINARY_DIR}/cpack-gzip-man.cmake")
string(CONFIGURE [=[
set(_man "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/@CMAKE_INSTALL_MANDIR@")
find_program(_gzip gzip)
if(_gzip)
  file(GLOB_RECURSE _pages "${_man}/*")
  list(FILTER _pages EXCLUDE REGEX "[.]gz$")
  foreach(_page IN LISTS _pages)
    # -n: no name or time stamp inside, so the same page gives the same bytes.
    execute_process(COMMAND "${_gzip}" -9nf "${_page}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${_page}")
    endif()
  endforeach()
endif()
]=] _gearflip_gzip_man @ONLY)
file(WRITE "${GEARFLIP_GZIP_MAN_SCRIPT}" "${_gearflip_gzip_man}")
set(CPACK_PRE_BUILD_SCRIPTS "${GEARFLIP_GZIP_MAN_SCRIPT}")

include(CPack)
