# cmake -DSOURCE=<repository> -DWORK=<scratch folder> -P messages_check_test.cmake
# The build's check of the boot code's messages (cmake/messages.cmake), run
# on copies of the boot code, the table and both error pages, each case with
# one fault: every fault must stop it with its own cause, and the untouched
# copies must pass and give the strings the code and the tests use.
foreach(var SOURCE WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "messages_check_test: ${var} not given")
  endif()
endforeach()

# check_case(<name> <expected cause or "">): runs the check on WORK/<name>.
function(check_case name expected)
  set(dir ${WORK}/${name})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DIN=${dir}/boot/messages.def -DINC=${dir}/messages.inc
            -DHDR=${dir}/messages.h -DBOOT=${dir}/boot "-DPAGES=${dir}/errors.html|${dir}/en/errors.html"
            -P ${SOURCE}/cmake/messages.cmake
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: refused the untouched files: ${err}")
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "${name}: passed, should stop with '${expected}'")
  else()
    string(FIND "${err}" "${expected}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: stopped, but not with '${expected}': ${err}")
    endif()
  endif()
endfunction()

include(${SOURCE}/cmake/boot_rooms.cmake)

# copy_case(<name>): a fresh copy of what the check reads, each boot file in
# its room.
function(copy_case name)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/boot ${dir}/en)
  file(COPY ${SOURCE}/boot/messages.def DESTINATION ${dir}/boot)
  foreach(room IN LISTS QUORVEX_BOOT_ROOMS)
    file(GLOB sources ${SOURCE}/boot/${room}/*.inc ${SOURCE}/boot/${room}/*.asm)
    file(COPY ${sources} DESTINATION ${dir}/boot/${room})
  endforeach()
  file(COPY ${SOURCE}/resources/help/errors.html DESTINATION ${dir})
  file(COPY ${SOURCE}/resources/help/en/errors.html DESTINATION ${dir}/en)
endfunction()

# change(<name> <file under the case> <from> <to>): one fault, which must hit.
function(change name file from to)
  set(path ${WORK}/${name}/${file})
  file(READ ${path} text)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: '${from}' is not in ${file}; the case no longer makes its fault")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

copy_case(untouched)
check_case(untouched "")
file(READ ${WORK}/untouched/messages.inc inc)
file(READ ${WORK}/untouched/messages.h hdr)
foreach(want
    "%define msg_err21_bytes 10, 13, \"Err 21: No floppy image installed; run the setup again\", 10, 13, 0"
    "%define msg_image_loaded_bytes \"Msg 12: Floppy image loaded\", 10, 13, 0"
    "%define msg_done_bytes \"done\", 13, 10, 0"
    "inline constexpr char msg_err21[] = \"\\n\\rErr 21: No floppy image installed; run the setup again\\n\\r\";")
  string(FIND "${inc}${hdr}" "${want}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "untouched: the generated files lack ${want}")
  endif()
endforeach()

copy_case(row_missing)
change(row_missing boot/messages.def "msg_err14           line" "# msg_err14           line")
check_case(row_missing "msg_err14 is not in boot/messages.def")

copy_case(row_unplaced)
change(row_unplaced boot/messages.def "msg_err22           line" "msg_err99           line \"Err 99: Spare\"\nmsg_err22           line")
check_case(row_unplaced "msg_err99 is placed 0 times")

copy_case(row_printed_by_nothing)
change(row_printed_by_nothing boot/messages.def "msg_err22           line" "msg_spare           plain \"Spare\"\nmsg_err22           line")
change(row_printed_by_nothing boot/resident/saved_mbr.inc "message msg_err21" "message msg_err21\n        message msg_spare")
check_case(row_printed_by_nothing "msg_spare is printed by nothing")

copy_case(placed_twice)
change(placed_twice boot/resident/saved_mbr.inc "message msg_err21" "message msg_err21\n        message msg_err21")
check_case(placed_twice "msg_err21 is placed 2 times")

copy_case(text_in_code)
change(text_in_code boot/resident/saved_mbr.inc "message msg_err21" "message msg_err21\nmsg_aside: db \"Aside\", 0")
check_case(text_in_code "a text written in the code")

copy_case(page_misses_a_row)
change(page_misses_a_row en/errors.html "<code>Err 21: No floppy image installed; run the setup again</code>" "Err 21")
check_case(page_misses_a_row "lists no <code>Err 21: No floppy image installed; run the setup again</code>")

copy_case(page_lists_unknown)
change(page_lists_unknown errors.html "<code>Err 18: Error storing floppy image</code>"
       "<code>Err 18: Error storing floppy image</code>、<code>Err 23: Spare</code>")
check_case(page_lists_unknown "lists <code>Err 23: Spare</code>, which is not in boot/messages.def")

copy_case(page_text_differs)
change(page_text_differs errors.html "Err 13: Attempt to read past cyl 1024" "Err 13: Attempt to read past cylinder 1024")
check_case(page_text_differs "lists no <code>Err 13: Attempt to read past cyl 1024</code>")
