# Compiles the help file: cmake -DSOURCE=<resources/help> -DPICTURES=<docs>
#   -DWORK=<staging folder> -DOUTPUT=<Quorvex.chm> -P build-help.cmake
# The sources are kept in UTF-8; the help viewer reads the contents file in
# the file's own language code page, so every text file is handed to the
# compiler in code page 936 (GB2312) and says so in its charset.
foreach(var SOURCE PICTURES WORK OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build-help: ${var} not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB texts ${SOURCE}/*.html ${SOURCE}/*.hhc ${SOURCE}/*.hhp ${SOURCE}/*.css)
foreach(text ${texts})
  get_filename_component(name ${text} NAME)
  file(READ ${text} content)
  string(REPLACE "charset=utf-8" "charset=gb2312" content "${content}")
  file(WRITE ${WORK}/${name}.utf8 "${content}")
  execute_process(COMMAND iconv -f UTF-8 -t CP936 -o ${WORK}/${name} ${WORK}/${name}.utf8
                  RESULT_VARIABLE converted)
  if(NOT converted EQUAL 0)
    message(FATAL_ERROR "build-help: ${name} does not convert to code page 936")
  endif()
  file(REMOVE ${WORK}/${name}.utf8)
endforeach()
file(GLOB pictures ${PICTURES}/*.png)
file(COPY ${pictures} DESTINATION ${WORK})

execute_process(COMMAND chmcmd --html-scan Quorvex.hhp WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE compiled OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT compiled EQUAL 0 OR NOT EXISTS ${WORK}/Quorvex.chm)
  message(FATAL_ERROR "build-help: chmcmd failed:\n${log}")
endif()
file(COPY_FILE ${WORK}/Quorvex.chm ${OUTPUT})
