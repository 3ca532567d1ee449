# The release this source is, as its Debian changelog (resources/debian/
# changelog) names it: the top entry's version must be the project's, its
# revision is the package's, and its day is the release date the metainfo
# gives, whatever day the package is built.
file(STRINGS ${CMAKE_SOURCE_DIR}/resources/debian/changelog _changelog)
list(GET _changelog 0 _top)
if(NOT _top MATCHES "^quarrix \\(([^)]+)-([0-9]+)\\) ")
  message(FATAL_ERROR "resources/debian/changelog: no version in its first line: ${_top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "resources/debian/changelog names ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
set(QUARRIX_DEBIAN_REVISION ${CMAKE_MATCH_2})
set(QUARRIX_RELEASE_DATE)
foreach(_line IN LISTS _changelog)
  # " -- Name <mail>  Sat, 19 Dec 2026 12:00:00 +0000": the top entry's trailer.
  if(_line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND _months ${CMAKE_MATCH_2} _month)
    math(EXPR _month "${_month} + 1")
    quarrix_pad(_month ${_month} 2)
    quarrix_pad(_day ${CMAKE_MATCH_1} 2)
    set(QUARRIX_RELEASE_DATE "${CMAKE_MATCH_3}-${_month}-${_day}")
    break()
  endif()
endforeach()
if(NOT QUARRIX_RELEASE_DATE OR _month EQUAL 0)
  message(FATAL_ERROR "resources/debian/changelog: no date in the top entry's trailer")
endif()
