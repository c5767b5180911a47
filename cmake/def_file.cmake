# Helpers shared by the scripts that turn a .def table of fixed places or
# formats into a NASM include and a C++ header.

# def_file_lines(<file> <var>): the file's lines without comments and blanks.
function(def_file_lines file var)
  file(STRINGS "${file}" raw)
  set(kept "")
  foreach(line IN LISTS raw)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "")
      list(APPEND kept "${line}")
    endif()
  endforeach()
  set(${var} "${kept}" PARENT_SCOPE)
endfunction()

# def_file_write(<path> <text>): writes only when the text changed, so that
# what includes the generated file is not rebuilt for nothing.
function(def_file_write path text)
  file(WRITE "${path}.tmp" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${path}.tmp" "${path}")
  file(REMOVE "${path}.tmp")
endfunction()
