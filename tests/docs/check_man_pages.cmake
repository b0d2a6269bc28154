# Renders each man page with `man -l` as a reader in a UTF-8 terminal would see it, and checks that it
# renders without a warning, names its program where whatis looks, and holds what a reader needs; the
# console program's page must name every long option its --help prints, in plain ASCII so it can be
# copied. Arguments: MAN, LEXGROG, VERSION, and CLI_PAGE with CLI (the program) or WINDOW_PAGE or both.
cmake_minimum_required(VERSION 3.25)
if(NOT MAN OR NOT LEXGROG)
  message(FATAL_ERROR "man or lexgrog not found; scripts/install-deps.sh installs man-db")
endif()

# Sets rendered in the caller to the page as text; fails on an error, a warning or an empty page. Lines are
# wide and words whole, so that a text checked below is found wherever the page's lines break.
function(render page)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=1000 --unset=MANPAGER --unset=PAGER
                          ${MAN} --warnings --nh -l "${page}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -l ${page} failed (${status}): ${warnings}")
  endif()
  string(LENGTH "${text}" length)
  if(length LESS 400)
    message(FATAL_ERROR "man -l ${page} renders next to nothing: ${text}")
  endif()
  set(rendered "${text}" PARENT_SCOPE)
endfunction()

# Fails unless the rendered page holds each of the given texts.
function(expect_texts page rendered)
  foreach(text IN LISTS ARGN)
    string(FIND "${rendered}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${page} does not show \"${text}\":\n${rendered}")
    endif()
  endforeach()
endfunction()

# Fails unless the NAME section is one that whatis and apropos can index, for the program, and they read
# its whole description.
function(expect_whatis page program description)
  execute_process(COMMAND ${LEXGROG} "${page}" RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  string(FIND "${said}" ": \"${program} - ${description}\"" at)
  if(NOT status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "lexgrog does not read the NAME line \"${program} - ${description}\" in ${page}: ${said}")
  endif()
endfunction()

set(long_options)
if(CLI_PAGE)
  render("${CLI_PAGE}")
  expect_whatis("${CLI_PAGE}" dbf2ext-cli
                "turn xBase tables into the data files and scripts of external tables and typed tables")
  expect_texts("${CLI_PAGE}" "${rendered}" "DBF2EXT-CLI(1)" "dbf2ext-cli ${VERSION}" "\nSYNOPSIS\n"
               "\n       dbf2ext-cli [OPTIONS] SOURCE...\n" "\nOPTIONS\n" "\nEXIT STATUS\n" "\nEXAMPLES\n"
               "dbf2ext(1)")
  execute_process(COMMAND "${CLI}" --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CLI} --help failed: ${status}")
  endif()
  string(REGEX MATCHALL "\n +(-[A-Za-z],)?--[a-z][a-z-]*" option_lines "${help}")
  foreach(line IN LISTS option_lines)
    string(REGEX MATCH "--[a-z][a-z-]*" option "${line}")
    list(APPEND long_options "${option}")
  endforeach()
  foreach(known --mode --records-per-block --charset --names --typed-script --dialect --version)
    if(NOT known IN_LIST long_options)
      message(FATAL_ERROR "${CLI} --help lists no ${known}; found: ${long_options}")
    endif()
  endforeach()
  foreach(option IN LISTS long_options)
    # An entry of the option list, not a mention in an example; --typed is not --typed-script.
    if(NOT rendered MATCHES "\n +(-[A-Za-z],)?${option}( [^\n]*)?\n")
      message(FATAL_ERROR "${CLI_PAGE} has no entry for ${option}:\n${rendered}")
    endif()
  endforeach()
endif()

if(WINDOW_PAGE)
  render("${WINDOW_PAGE}")
  expect_whatis("${WINDOW_PAGE}" dbf2ext
                "turn an xBase table into the data file and script of an external table, in a window")
  expect_texts("${WINDOW_PAGE}" "${rendered}" "DBF2EXT(1)" "dbf2ext ${VERSION}" "\n       dbf2ext [FILE]\n"
               "\"Выполнить\"" "~/.config/dbf2ext/dbf2ext.conf" "dbf2ext-cli(1)")
endif()
list(LENGTH long_options count)
message(STATUS "man pages render; the console page names the ${count} long options of --help")
