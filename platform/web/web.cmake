# SPDX-License-Identifier: MIT
# The page: gearflip.wasm and its loader, built with ASYNCIFY so that the
# program's waits (a key, the editor, a tone's time) suspend it while the
# page's event loop runs; and the static site around them, in site/.

target_link_options(gearflip PRIVATE
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE=1
  -sEXPORT_NAME=createGearflip
  -sENVIRONMENT=web,node
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sALLOW_MEMORY_GROWTH=1
  -sFILESYSTEM=0
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=ccall)
set_target_properties(gearflip PROPERTIES SUFFIX ".js")

set(GEARFLIP_WEB_DIR "${CMAKE_CURRENT_SOURCE_DIR}/platform/web")
set(GEARFLIP_SITE_DIR "${CMAKE_BINARY_DIR}/site")
set(GEARFLIP_XTERM_DIR "${GEARFLIP_WEB_DIR}/node_modules/@xterm/xterm")

include(share/help_text.cmake)
gearflip_help_text(web "${CMAKE_BINARY_DIR}/KRV_TZQ.TXT")

set(GEARFLIP_SITE_FILES
  "${GEARFLIP_WEB_DIR}/index.html"
  "${GEARFLIP_WEB_DIR}/page.js"
  "${GEARFLIP_WEB_DIR}/page.css"
  "${GEARFLIP_XTERM_DIR}/lib/xterm.js"
  "${GEARFLIP_XTERM_DIR}/css/xterm.css"
  "${CMAKE_BINARY_DIR}/KRV_TZQ.TXT"
  "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
add_custom_command(OUTPUT "${GEARFLIP_SITE_DIR}/index.html"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${GEARFLIP_SITE_DIR}"
  COMMAND ${CMAKE_COMMAND} -E copy ${GEARFLIP_SITE_FILES} "${GEARFLIP_SITE_DIR}"
  COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE_DIR:gearflip>/gearflip.js" "$<TARGET_FILE_DIR:gearflip>/gearflip.wasm" "${GEARFLIP_SITE_DIR}"
  DEPENDS gearflip ${GEARFLIP_SITE_FILES}
  COMMENT "The page's static site in ${GEARFLIP_SITE_DIR}"
  VERBATIM)
add_custom_target(site ALL DEPENDS "${GEARFLIP_SITE_DIR}/index.html")

# The release artefact: the site's files in one zip, in a fixed order and
# with one time stamp, so the same sources give the same zip.
set(GEARFLIP_WEB_ZIP "${CMAKE_BINARY_DIR}/gearflip-web-${PROJECT_VERSION}.zip")
set(GEARFLIP_WEB_ZIP_FILES gearflip.js gearflip.wasm)
foreach(file IN LISTS GEARFLIP_SITE_FILES)
  get_filename_component(name "${file}" NAME)
  list(APPEND GEARFLIP_WEB_ZIP_FILES "${name}")
endforeach()
list(SORT GEARFLIP_WEB_ZIP_FILES)
add_custom_target(web-zip
  COMMAND ${CMAKE_COMMAND} -E tar cf "${GEARFLIP_WEB_ZIP}" --format=zip "--mtime=2000-01-01 00:00:00 UTC"
    ${GEARFLIP_WEB_ZIP_FILES}
  WORKING_DIRECTORY "${GEARFLIP_SITE_DIR}"
  DEPENDS site
  COMMENT "The page's zip: ${GEARFLIP_WEB_ZIP}"
  VERBATIM)
