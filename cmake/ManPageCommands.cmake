# Writes the COMMANDS section of the tavrel-cli man page, a help2man include
# file: the --help of every command that `tavrel-cli --help` lists (lines that
# start with two spaces and a command name), as preformatted text.
#   cmake -DCLI=PATH/tavrel-cli -DOUT=FILE -P ManPageCommands.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
set(section "")
if(status EQUAL 0)
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*[ \t]" lines "${usage}")
  set(seen)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" name)
    if(name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${name})
    execute_process(COMMAND ${CLI} ${name} --help OUTPUT_VARIABLE text RESULT_VARIABLE status
                    ERROR_QUIET)
    if(NOT status EQUAL 0 OR text STREQUAL "")
      continue()
    endif()
    # roff: backslashes, minus signs (options stay copyable) and control
    # characters at the start of a line.
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    string(APPEND section ".SS ${name}\n.nf\n${text}\n.fi\n")
  endforeach()
endif()
if(section STREQUAL "")
  file(WRITE ${OUT} "")
else()
  file(WRITE ${OUT} "[COMMANDS]\n${section}")
endif()
