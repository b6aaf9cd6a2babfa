# SPDX-License-Identifier: MIT
# The editor stand-in, the help text in this platform's words, and the man
# page.
#
# The stand-in finds the help text relative to its own folder, so one copy
# serves the build tree (which mirrors the installed layout) and every
# prefix it is installed or moved to.

set(GEARFLIP_SHARE_DIR "${CMAKE_CURRENT_LIST_DIR}")
include("${GEARFLIP_SHARE_DIR}/help_text.cmake")

# The path lands inside single quotes in a shell script.
string(REPLACE "'" "'\\''" GEARFLIP_HELP_FROM_HELPER_QUOTED "${GEARFLIP_HELP_FROM_HELPER}")
configure_file("${GEARFLIP_SHARE_DIR}/EDIT.COM.in" "${GEARFLIP_BUILD_HELPER_DIR}/EDIT.COM" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                   GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
gearflip_help_text(linux "${GEARFLIP_BUILD_DATA_DIR}/KRV_TZQ.TXT")

install(PROGRAMS "${GEARFLIP_BUILD_HELPER_DIR}/EDIT.COM" DESTINATION "${GEARFLIP_HELPER_SUBDIR}")
install(FILES "${GEARFLIP_BUILD_DATA_DIR}/KRV_TZQ.TXT" DESTINATION "${GEARFLIP_DATA_SUBDIR}")
install(FILES "${GEARFLIP_SHARE_DIR}/gearflip.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
