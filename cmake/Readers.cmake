# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# The readers' table, src/users/readers (its header says what each column
# means), read for cryptline-users' table and its manual page:
#   readers_cxx  the C++ initializers of its rows, each word of the
#                columns NAMES, HOME, LINES and CR an enumerator of its own
#                type, so that a word the program does not know fails the
#                compile;
#   readers_man  the rows of the manual page's READERS, in groff -man;
#   readers_words  the READER words, as "nginx, dovecot, ...".
# A row of the wrong shape stops the configure, naming it.

set(readers_table ${PROJECT_SOURCE_DIR}/src/users/readers)

# A column of bytes, `value` (a number, or - for none), as C++: the number,
# or the constant `none`; anything else stops the configure, naming `what`.
function(_readers_bytes out value none what)
  if(value STREQUAL "-")
    set(${out} ${none} PARENT_SCOPE)
  elseif(value MATCHES "^[1-9][0-9]*$")
    set(${out} ${value} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${readers_table}: ${what} must be a number of bytes or -, not "
      "'${value}'")
  endif()
endfunction()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readers_table})
file(STRINGS ${readers_table} _rows REGEX "^[^#]")

set(readers_cxx "")
set(readers_man "")
set(_words "")
foreach(_row IN LISTS _rows)
  string(STRIP "${_row}" _row)
  if(_row STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" _columns "${_row}")
  list(LENGTH _columns _count)
  if(NOT _count EQUAL 9)
    message(FATAL_ERROR "${readers_table}: expected nine columns, READER FOLDER CALLED NAMES "
      "HOME LINES LONGEST CR WIDTH; found ${_count} in the row '${_row}'")
  endif()
  list(GET _columns 0 _reader)
  list(GET _columns 1 _folder)
  list(GET _columns 2 _called)
  list(GET _columns 3 _names)
  list(GET _columns 4 _home)
  list(GET _columns 5 _lines)
  list(GET _columns 6 _longest)
  list(GET _columns 7 _cr)
  list(GET _columns 8 _width)
  if(NOT _reader MATCHES "^[a-z][a-z0-9]*$")
    message(FATAL_ERROR "${readers_table}: a reader's word is of a-z and 0-9, starting with a "
      "letter, not '${_reader}'")
  endif()
  if(NOT _called MATCHES "^[^\"\\]+$")
    message(FATAL_ERROR "${readers_table}: the name of ${_reader} in messages holds no \" "
      "and no \\: '${_called}'")
  endif()
  if(NOT _folder MATCHES "^/[^\"\\]*[^/]$")
    message(FATAL_ERROR "${readers_table}: the folder of ${_reader} must be an absolute path, "
      "not '${_folder}'")
  endif()
  _readers_bytes(_cxx_longest "${_longest}" no_longest "the longest name of ${_reader}")
  _readers_bytes(_cxx_width "${_width}" no_width "the widest line of ${_reader}")
  string(APPEND readers_cxx "    {\"${_reader}\", \"${_folder}\", \"${_called}\", "
    "${_cxx_longest}, ${_cxx_width}, name_characters::${_names}, "
    "name_is_folder::${_home}, lines_read::${_lines}, carriage_return::${_cr}},\n")

  # The manual page's words for the same columns.
  set(_rules "")
  if(_names STREQUAL "plain")
    list(APPEND _rules "names of a\\-z, 0\\-9 and . _ @ \\- alone")
  endif()
  if(_home STREQUAL "yes")
    list(APPEND _rules "no name . or .., nor one with a /, since a name becomes a folder (a home)")
  endif()
  if(NOT _longest STREQUAL "-")
    list(APPEND _rules "${_longest} bytes at most")
  endif()
  if(_lines STREQUAL "strict")
    string(CONCAT _strict "and no subcommand works while a line (not a comment, not empty) "
      "holds a name of other characters, which the reader would read as another's: the "
      "message names the line, to be mended by hand")
    list(APPEND _rules "${_strict}")
  endif()
  if(NOT _width STREQUAL "-")
    string(CONCAT _wide "and no subcommand works while a line is of more than ${_width} bytes "
      "before its line feed, which the reader reads as several lines: the message names the "
      "line")
    list(APPEND _rules "${_wide}")
  endif()
  if(_cr STREQUAL "kept")
    string(CONCAT _kept "a carriage return at a line's end is read as the hash's last byte, so "
      "that no password opens such a line: check cannot check it, and change refuses it")
    list(APPEND _rules "${_kept}")
  endif()
  list(JOIN _rules "; " _rules)
  if(_rules STREQUAL "")
    set(_rules "the rules that every reader shares")
  endif()
  string(SUBSTRING "${_rules}" 0 1 _first)
  string(SUBSTRING "${_rules}" 1 -1 _rest)
  string(TOUPPER "${_first}" _first)
  set(_rules "${_first}${_rest}")
  string(REPLACE "-" "\\-" _man_folder "${_folder}")
  string(REPLACE "-" "\\-" _man_called "${_called}")
  string(APPEND readers_man ".TP\n.BR ${_reader} \" (${_man_called}), files in \" ${_man_folder}\n"
    "${_rules}.\n")
  list(APPEND _words ${_reader})
endforeach()
if(readers_cxx STREQUAL "")
  message(FATAL_ERROR "${readers_table}: expected a row for each reader; found none")
endif()
string(STRIP "${readers_man}" readers_man)
list(JOIN _words ", " readers_words)
