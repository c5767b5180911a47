# The programs hold nothing of the machine that built them: the folder of
# the checkout (and of the build tree inside it) is cut from every path the
# compiler writes (__FILE__ in assertions, debug information), so that two
# checkouts of one commit in different folders build the same bytes.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>)
cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${CMAKE_BINARY_DIR} NORMALIZE build_inside)
if(NOT build_inside)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/>)
endif()
