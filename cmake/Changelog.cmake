# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# The release is the newest entry of CHANGELOG (Debian's changelog format):
# its version, date and maintainer are read from there and stated nowhere
# else.  Sets release_version (x.y.z), release_date (YYYY-MM-DD, as the
# manual page gives it) and release_maintainer ("Name <address>").
# Included before project(), whose version it gives.

set(changelog ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG)
file(STRINGS ${changelog} release_header LIMIT_COUNT 1 REGEX "^cryptline ")
if(NOT release_header MATCHES "^cryptline \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "CHANGELOG: the newest entry has no version x.y.z")
endif()
set(release_version ${CMAKE_MATCH_1})
file(STRINGS ${changelog} release_trailer LIMIT_COUNT 1 REGEX "^ -- ")
if(NOT release_trailer MATCHES
   "^ -- ([^<>]+ <[^<>]+>)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
  message(FATAL_ERROR "CHANGELOG: the newest entry has no maintainer and date")
endif()
set(release_maintainer "${CMAKE_MATCH_1}")
set(day ${CMAKE_MATCH_2})
set(year ${CMAKE_MATCH_4})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_3} month)
math(EXPR month "${month} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" month ${month})
string(REGEX REPLACE "^([0-9])$" "0\\1" day ${day})
set(release_date ${year}-${month}-${day})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
