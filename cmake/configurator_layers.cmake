# Checks the configurator's layers (cmake -P): ROOT is configurator/, LAYERS
# its folders from the top (the command line) down, comma-separated, STAMP
# the file written when all is well.
#
# A file may include a header of its own folder or of a folder below it;
# a header of a folder above is refused, as is printing anywhere but in the
# top folder: the libraries return a status and a reason, and only the
# front end prints.
string(REPLACE "," ";" LAYERS "${LAYERS}")
list(LENGTH LAYERS layer_count)
set(faults "")
set(print_calls "(^|[^A-Za-z0-9_])(printf|fprintf|vprintf|vfprintf|puts|fputs|putchar|perror)[ \t]*\\(|std::cout|std::cerr")
list(GET LAYERS 0 front)

math(EXPR last "${layer_count} - 1")
foreach(index RANGE ${last})
  list(GET LAYERS ${index} layer)
  file(GLOB files ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.h)
  foreach(file ${files})
    file(RELATIVE_PATH shown ${ROOT} ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      foreach(upper RANGE ${index})
        list(GET LAYERS ${upper} upper_layer)
        if(upper LESS index AND EXISTS ${ROOT}/${upper_layer}/${header})
          string(APPEND faults "  ${shown} includes ${upper_layer}/${header}, a layer above ${layer}\n")
        endif()
      endforeach()
    endforeach()
    if(NOT layer STREQUAL front)
      file(STRINGS ${file} prints REGEX "${print_calls}")
      foreach(line ${prints})
        string(STRIP "${line}" line)
        if(NOT line MATCHES "^//")
          string(APPEND faults "  ${shown} prints (${line}); only ${front}/ prints\n")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

# Files outside the layers would be seen by none of the rules above.
file(GLOB loose ${ROOT}/*.cpp ${ROOT}/*.h)
foreach(file ${loose})
  file(RELATIVE_PATH shown ${ROOT} ${file})
  string(APPEND faults "  ${shown} is in no layer's folder\n")
endforeach()

if(faults)
  message(FATAL_ERROR "The configurator's layers (${LAYERS}, from the top):\n${faults}")
endif()
file(WRITE ${STAMP} "")
