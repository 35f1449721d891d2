# Turns one completion script into a header holding it as a raw string
# literal, so that `completion <shell>` writes the very file that can be
# installed. Run as: cmake -DINPUT=<script> -DOUTPUT=<header> -DVARIABLE=<name> -P embed_script.cmake
file(READ "${INPUT}" content)
set(delimiter "qr_script")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter )${delimiter}\"")
endif()
set(header "#pragma once\n\n#include <string_view>\n\n// Generated from ${INPUT}; edit that file instead.\n")
string(APPEND header "inline constexpr std::string_view ${VARIABLE} = R\"${delimiter}(${content})${delimiter}\";\n")
# Rewrite only on change, so that an unchanged script rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL header)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${header}")
