# The release's version: the one line of VERSION at the root, MAJOR.MINOR.PATCH.
# Sets QUORVEX_VERSION for the build and writes version.h into the generated
# folder, for the programs' version resources, the about box and zentrix -V,
# and the setup's manifest (its assembly version) beside it.
set(version_file ${CMAKE_SOURCE_DIR}/VERSION)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${version_file})
file(READ ${version_file} QUORVEX_VERSION)
string(STRIP "${QUORVEX_VERSION}" QUORVEX_VERSION)
if(NOT QUORVEX_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION must hold one version MAJOR.MINOR.PATCH, not '${QUORVEX_VERSION}'")
endif()
foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  # A version resource keeps each part in 16 bits.
  if(part GREATER 65535)
    message(FATAL_ERROR "VERSION: ${part} does not fit a Windows version resource (at most 65535)")
  endif()
endforeach()
set(version_words "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
include(${CMAKE_CURRENT_LIST_DIR}/def_file.cmake)
def_file_write(${QUORVEX_GENERATED}/version.h
  "// generated from VERSION - do not edit\n#pragma once\n#define QUORVEX_VERSION \"${QUORVEX_VERSION}\"\n#define QUORVEX_VERSION_WORDS ${version_words}\n")
# The manifest's text never changes between builds of one version, so it
# is written anew only when the version is.
configure_file(${CMAKE_SOURCE_DIR}/resources/Quorvex.manifest.in ${QUORVEX_GENERATED}/Quorvex.manifest @ONLY)
