# SPDX-License-Identifier: MIT
# The help text for one platform, from the one text every platform shares.
#
# share/KRV_TZQ.TXT.in is plain text in which a line "@linux", "@windows" or "@web"
# opens a passage for that platform alone and a line "@end" closes it; the
# rest is common. The passages hold no "@".

function(gearflip_help_text platform out)
  set(source "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KRV_TZQ.TXT.in")
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" text)
  foreach(other linux windows web)
    if(NOT other STREQUAL platform)
      string(REGEX REPLACE "(^|\n)@${other}\n[^@]*@end\n" "\\1" text "${text}")
    endif()
  endforeach()
  string(REGEX REPLACE "(^|\n)@${platform}\n" "\\1" text "${text}")
  string(REGEX REPLACE "(^|\n)@end\n" "\\1" text "${text}")
  if(text MATCHES "(^|\n)@")
    message(FATAL_ERROR "${source}: a passage marker that is not @linux, @windows, @web or @end")
  endif()
  # Written only when it changes, so that what depends on it is not rebuilt.
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
endfunction()
