# SPDX-License-Identifier: MIT
# The Windows build's own pieces: EDIT.COM, the help text beside the
# programs, and the zip that `make windows` hands out.
#
# Everything lies in one folder, in the build tree as in the zip: the
# program finds EDIT.COM beside itself, and cmd.exe finds it there through
# PATH, where the program puts that folder last for its child.

add_executable(gearflip_edit_com share/edit_com_windows.cpp platform/windows/wide.cpp)
target_include_directories(gearflip_edit_com PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(gearflip_edit_com PROPERTIES
  OUTPUT_NAME EDIT SUFFIX .COM RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_compile_definitions(gearflip_edit_com PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# wmain: the arguments as the system has them, in UTF-16.
target_link_options(gearflip_edit_com PRIVATE -municode)

# What Windows shows of each program: icon, manifest, version details. And
# the oldest system it runs on in its header: Windows 7 (6.1), as the
# imports need (FindExInfoBasic among them); an older one then refuses the
# program at once instead of failing later on a call it lacks.
enable_language(RC)
function(gearflip_windows_program target file internal description)
  target_link_options(${target} PRIVATE
    LINKER:--major-os-version,6,--minor-os-version,1,--major-subsystem-version,6,--minor-subsystem-version,1)
  set(GEARFLIP_RC_FILE "${file}")
  set(GEARFLIP_RC_INTERNAL "${internal}")
  set(GEARFLIP_RC_DESCRIPTION "${description}")
  set(GEARFLIP_RC_ICON "${CMAKE_CURRENT_SOURCE_DIR}/share/windows/gearflip.ico")
  set(GEARFLIP_RC_MANIFEST "${CMAKE_BINARY_DIR}/resources/${internal}.manifest")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/share/windows/program.manifest.in "${GEARFLIP_RC_MANIFEST}" @ONLY)
  set(rc "${CMAKE_BINARY_DIR}/resources/${internal}.rc")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/share/windows/program.rc.in "${rc}" @ONLY)
  # windres names no dependencies of its own.
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${GEARFLIP_RC_ICON};${GEARFLIP_RC_MANIFEST}")
  target_sources(${target} PRIVATE "${rc}")
endfunction()
gearflip_windows_program(gearflip gearflip.exe gearflip
  "Gearflip: switches hidden features of Korvane DOS Version 1.22p on and off")
gearflip_windows_program(gearflip_edit_com EDIT.COM EDIT
  "Gearflip's EDIT.COM: opens a file in the user's own editor")

include(${CMAKE_CURRENT_SOURCE_DIR}/share/help_text.cmake)
gearflip_help_text(windows ${CMAKE_BINARY_DIR}/KRV_TZQ.TXT)

set(GEARFLIP_ZIP_NAME "gearflip-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}-win64")
set(GEARFLIP_ZIP "${CMAKE_BINARY_DIR}/${GEARFLIP_ZIP_NAME}.zip")
# The zip's README speaks of cmd and Explorer, and names only what the zip
# holds; the tree's README.md is for the sources.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/share/windows/README-Windows.txt.in
  ${CMAKE_BINARY_DIR}/README-Windows.txt @ONLY)
add_custom_command(OUTPUT ${GEARFLIP_ZIP} ${GEARFLIP_ZIP}.sha256
  COMMAND ${CMAKE_COMMAND}
    -DSTAGE=${CMAKE_BINARY_DIR}/zip-stage
    -DZIP=${GEARFLIP_ZIP}
    -DPROGRAMS=$<TARGET_FILE:gearflip>|$<TARGET_FILE:gearflip_edit_com>
    -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
    -DHELP=${CMAKE_BINARY_DIR}/KRV_TZQ.TXT
    -DREADME=${CMAKE_BINARY_DIR}/README-Windows.txt
    -DEPOCH=$ENV{SOURCE_DATE_EPOCH}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows-zip.cmake
  DEPENDS gearflip gearflip_edit_com ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows-zip.cmake
    ${CMAKE_BINARY_DIR}/KRV_TZQ.TXT ${CMAKE_BINARY_DIR}/README-Windows.txt
  COMMENT "Packing ${GEARFLIP_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(gearflip_zip ALL DEPENDS ${GEARFLIP_ZIP})

install(TARGETS gearflip gearflip_edit_com RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/KRV_TZQ.TXT ${CMAKE_BINARY_DIR}/README-Windows.txt DESTINATION .)
