# cmake -P cmake/layout.cmake IN=<layout.def> INC=<layout.inc> HDR=<layout.h>
# Turns the one definition of the shared fixed places into a NASM include and
# a C++ header, so that the two sides can never disagree.
include(${CMAKE_CURRENT_LIST_DIR}/def_file.cmake)
def_file_lines("${IN}" lines)
set(inc "; generated from boot/layout.def - do not edit\n")
set(hdr "// generated from boot/layout.def - do not edit\n#pragma once\n#include <cstdint>\n\nnamespace layout {\n")
# A value in parentheses is worked out from other entries (names, numbers and
# + - * /), so that what follows from one place is never written twice; C++
# needs the names it uses declared first, hence those entries come last there.
set(derived "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Z0-9_]+)[ \t]+\"([^\"]*)\"$")
    string(APPEND inc "%define ${CMAKE_MATCH_1} '${CMAKE_MATCH_2}'\n")
    string(APPEND hdr "inline constexpr char ${CMAKE_MATCH_1}[] = \"${CMAKE_MATCH_2}\";\n")
  elseif(line MATCHES "^([A-Z0-9_]+)[ \t]+((0x[0-9a-fA-F]+)|([0-9]+))$")
    string(APPEND inc "${CMAKE_MATCH_1} equ ${CMAKE_MATCH_2}\n")
    string(APPEND hdr "inline constexpr std::uint32_t ${CMAKE_MATCH_1} = ${CMAKE_MATCH_2};\n")
  elseif(line MATCHES "^([A-Z0-9_]+)[ \t]+(\\([A-Z0-9_x +*/-]+\\))$")
    string(APPEND inc "${CMAKE_MATCH_1} equ ${CMAKE_MATCH_2}\n")
    string(APPEND derived "inline constexpr std::uint32_t ${CMAKE_MATCH_1} = ${CMAKE_MATCH_2};\n")
  else()
    message(FATAL_ERROR "layout.def: cannot read '${line}'")
  endif()
endforeach()
string(APPEND hdr "${derived}}  // namespace layout\n")
def_file_write("${INC}" "${inc}")
def_file_write("${HDR}" "${hdr}")
