# The editor stand-in, the help text and the man page.
#
# Two copies of EDIT.COM exist because the script names the folder of the
# installed help text: the build-tree copy points into the build tree, the
# installed copy at the prefix it is installed to.

set(GEARFLIP_SHARE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# The folder lands inside single quotes in a shell script.
function(gearflip_configure_edit_com output doc_dir)
  string(REPLACE "'" "'\\''" GEARFLIP_DOC_DIR "${doc_dir}")
  configure_file("${GEARFLIP_SHARE_DIR}/EDIT.COM.in" "${output}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

gearflip_configure_edit_com("${GEARFLIP_BUILD_HELPER_DIR}/EDIT.COM" "${GEARFLIP_BUILD_DOC_DIR}")
configure_file("${GEARFLIP_SHARE_DIR}/KRV_TZQ.TXT" "${GEARFLIP_BUILD_DOC_DIR}/KRV_TZQ.TXT" COPYONLY)

# The prefix is only final at install time (cmake --install --prefix, or a
# changed CMAKE_INSTALL_PREFIX), so the installed copy is configured then.
# DESTDIR is left out on purpose: the script must name where the files end
# up, not the staging folder.
if(IS_ABSOLUTE "${CMAKE_INSTALL_DOCDIR}")
  set(_gearflip_doc_dir_code "set(_doc \"${CMAKE_INSTALL_DOCDIR}\")")
else()
  set(_gearflip_doc_dir_code "set(_doc \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")")
endif()
set(_gearflip_installed_edit_com "${CMAKE_BINARY_DIR}/share-install/EDIT.COM")
install(CODE "
  ${_gearflip_doc_dir_code}
  string(REPLACE \"'\" \"'\\\\''\" GEARFLIP_DOC_DIR \"\${_doc}\")
  configure_file(\"${GEARFLIP_SHARE_DIR}/EDIT.COM.in\" \"${_gearflip_installed_edit_com}\" @ONLY)
")
install(PROGRAMS "${_gearflip_installed_edit_com}" DESTINATION "${GEARFLIP_HELPER_SUBDIR}")
install(FILES "${GEARFLIP_SHARE_DIR}/KRV_TZQ.TXT" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${GEARFLIP_SHARE_DIR}/gearflip.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
