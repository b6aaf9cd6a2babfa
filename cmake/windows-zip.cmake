# SPDX-License-Identifier: MIT
# Packs the Windows zip and the SHA-256 file beside it (ZIP.sha256, as
# sha256sum writes it): cmake -DSTAGE=DIR -DZIP=FILE -DPROGRAMS=A|B
# -DSOURCE_DIR=DIR -DHELP=FILE -DREADME=FILE [-DEPOCH=SECONDS]
# -P windows-zip.cmake
#
# The files lie at the top of the zip, so that it unpacks right beside
# GAME.NEW. The texts get DOS line ends, which every Notepad shows.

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
copy_text("${README}" README-Windows.txt)
set(names)
foreach(p IN LISTS programs)
  get_filename_component(n "${p}" NAME)
  list(APPEND names "${n}")
endforeach()
list(APPEND names KRV_TZQ.TXT README-Windows.txt)
if(EXISTS "${SOURCE_DIR}/LICENSE")
  copy_text("${SOURCE_DIR}/LICENSE" LICENSE.txt)
  list(APPEND names LICENSE.txt)
endif()

# The same files make the same zip: every entry carries one fixed time
# (SOURCE_DATE_EPOCH when given, in UTC, else the start of 2000) and fixed
# permissions, and no extra field, where the staging files' access and
# change times, owner and group would otherwise go. DOS times are local
# times, hence TZ. They start in 1980.
if(NOT DEFINED EPOCH OR EPOCH STREQUAL "")
  set(EPOCH 946684800)
elseif(EPOCH LESS 315532800)
  set(EPOCH 315532800)
endif()
foreach(n IN LISTS names)
  if(n MATCHES "\\.(exe|COM)$")
    file(CHMOD "${STAGE}/${n}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${STAGE}/${n}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  execute_process(COMMAND touch -d "@${EPOCH}" "${STAGE}/${n}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not set the time of ${n}")
  endif()
endforeach()

file(REMOVE "${ZIP}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 zip -q -X -D -9 "${ZIP}" ${names}
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not pack ${ZIP}")
endif()
file(SHA256 "${ZIP}" hash)
get_filename_component(zip_name "${ZIP}" NAME)
file(WRITE "${ZIP}.sha256" "${hash}  ${zip_name}\n")
