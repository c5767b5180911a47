# Compiles a help file: cmake -DSOURCE=<its sources> -DPICTURES=<its pictures>
#   -DWORK=<staging folder> -DOUTPUT=<Quorvex.chm or Quorvex-en.chm>
#   [-DCODEPAGE=CP936 -DCHARSET=gb2312] -P build-help.cmake
# (the file's times from SOURCE_DATE_EPOCH in the environment, see below)
# The sources are kept in UTF-8; the help viewer reads the contents file in
# the file's own language code page, so every text file is handed to the
# compiler in that code page (936, GB2312, for the Chinese help; 1252 for
# the English one) and says so in its charset. The project file is the one
# .hhp of SOURCE, and its compiled file is named as OUTPUT.
foreach(var SOURCE PICTURES WORK OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build-help: ${var} not given")
  endif()
endforeach()
if(NOT DEFINED CODEPAGE)
  set(CODEPAGE CP936)
endif()
if(NOT DEFINED CHARSET)
  set(CHARSET gb2312)
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB texts ${SOURCE}/*.html ${SOURCE}/*.hhc ${SOURCE}/*.hhp ${SOURCE}/*.css)
foreach(text ${texts})
  get_filename_component(name ${text} NAME)
  file(READ ${text} content)
  string(REPLACE "charset=utf-8" "charset=${CHARSET}" content "${content}")
  file(WRITE ${WORK}/${name}.utf8 "${content}")
  execute_process(COMMAND iconv -f UTF-8 -t ${CODEPAGE} -o ${WORK}/${name} ${WORK}/${name}.utf8
                  RESULT_VARIABLE converted)
  if(NOT converted EQUAL 0)
    message(FATAL_ERROR "build-help: ${name} does not convert to ${CODEPAGE}")
  endif()
  file(REMOVE ${WORK}/${name}.utf8)
endforeach()
file(GLOB pictures ${PICTURES}/*.png)
file(COPY ${pictures} DESTINATION ${WORK})

file(GLOB projects RELATIVE ${WORK} ${WORK}/*.hhp)
list(LENGTH projects count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "build-help: ${SOURCE} must hold one .hhp project file, not ${count}")
endif()
get_filename_component(compiled ${OUTPUT} NAME)
execute_process(COMMAND chmcmd --html-scan ${projects} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE compiled_ok OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT compiled_ok EQUAL 0 OR NOT EXISTS ${WORK}/${compiled})
  message(FATAL_ERROR "build-help: chmcmd failed:\n${log}")
endif()
# No build time in the file: the commit's (SOURCE_DATE_EPOCH, which
# tools/release sets), or none, midnight, where the build names no date.
set(stamp 0)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(stamp $ENV{SOURCE_DATE_EPOCH})
endif()
execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/stamp-chm.py ${WORK}/${compiled} ${stamp}
                RESULT_VARIABLE stamped ERROR_VARIABLE log)
if(NOT stamped EQUAL 0)
  message(FATAL_ERROR "build-help: ${compiled} could not be stamped:\n${log}")
endif()
file(COPY_FILE ${WORK}/${compiled} ${OUTPUT})
