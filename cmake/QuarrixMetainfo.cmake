# The AppStream metainfo from its template, with the version, the release
# date and the web addresses filled in. Without a home page it names no
# address at all (neither the home page nor the screenshots).
#   quarrix_write_metainfo(TEMPLATE OUTPUT)  with PROJECT_VERSION,
#   QUARRIX_VERSION_TEXT, QUARRIX_RELEASE_DATE, QUARRIX_HOMEPAGE and
#   QUARRIX_SCREENSHOT_BASE set; also as a script for the package's test:
#   cmake -DTEMPLATE=... -DOUTPUT=... -DPROJECT_VERSION=... ... -P QuarrixMetainfo.cmake
function(quarrix_write_metainfo template output)
  if(QUARRIX_HOMEPAGE AND NOT QUARRIX_SCREENSHOT_BASE)
    set(QUARRIX_SCREENSHOT_BASE "${QUARRIX_HOMEPAGE}/docs/screenshots")
  endif()
  file(READ ${template} text)
  string(CONFIGURE "${text}" text @ONLY)
  if(NOT QUARRIX_HOMEPAGE)
    string(REGEX REPLACE "\n *<url type=\"homepage\">[^\n]*" "" text "${text}")
  endif()
  if(NOT QUARRIX_SCREENSHOT_BASE)
    string(REGEX REPLACE "\n *<screenshots>.*</screenshots>" "" text "${text}")
  endif()
  # Written only when it changes, so that an unchanged tree stays built.
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quarrix_write_metainfo(${TEMPLATE} ${OUTPUT})
endif()
