# SPDX-License-Identifier: MIT
# Packs the Windows zip: cmake -DSTAGE=DIR -DZIP=FILE -DPROGRAMS=A|B
# -DSOURCE_DIR=DIR -DHELP=FILE -P windows-zip.cmake
#
# The files lie at the top of the zip, so that it unpacks right beside
# GAME.NEW. The texts get DOS line ends, which every Notepad shows. Times
# are fixed, so the same files make the same zip.

string(REPLACE "|" ";" programs "${PROGRAMS}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(COPY ${programs} DESTINATION "${STAGE}")

function(copy_text from to)
  file(READ "${from}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${STAGE}/${to}" "${text}")
endfunction()

copy_text("${HELP}" KRV_TZQ.TXT)
copy_text("${SOURCE_DIR}/README.md" README.md)
set(names)
foreach(p IN LISTS programs)
  get_filename_component(n "${p}" NAME)
  list(APPEND names "${n}")
endforeach()
list(APPEND names KRV_TZQ.TXT README.md)
if(EXISTS "${SOURCE_DIR}/LICENSE")
  copy_text("${SOURCE_DIR}/LICENSE" LICENSE.txt)
  list(APPEND names LICENSE.txt)
endif()

file(REMOVE "${ZIP}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "--mtime=2000-01-01 00:00:00 UTC" ${names}
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not pack ${ZIP}")
endif()
