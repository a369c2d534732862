# The executable's version record: the file version (major.minor.release.build)
# comes from the top-level project version and is embedded by
# pelko_embed_version(); pelko_platform_version reads it back.

add_library(pelko_platform_version STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/VersionRecord.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VersionRecord.h)
target_include_directories(pelko_platform_version PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
pelko_warnings(pelko_platform_version)

# pelko_embed_version(<target> [VERSION <a.b.c.d>])
# Adds a generated source to <target> that defines the version record in the
# section "pelko_version". VERSION is for tests only; executables use the
# project version.
function(pelko_embed_version target)
  cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
  if(ARG_VERSION)
    set(_version ${ARG_VERSION})
  else()
    set(_version ${CMAKE_PROJECT_VERSION_MAJOR}.${CMAKE_PROJECT_VERSION_MINOR}.${CMAKE_PROJECT_VERSION_PATCH})
    if(NOT "${CMAKE_PROJECT_VERSION_TWEAK}" STREQUAL "")
      string(APPEND _version .${CMAKE_PROJECT_VERSION_TWEAK})
    else()
      string(APPEND _version .0)
    endif()
  endif()
  if(NOT _version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "pelko_embed_version(${target}): version '${_version}' is not four numbers")
  endif()
  # As decimal numbers: "010" would be octal in the generated source.
  math(EXPR PELKO_VERSION_MAJOR "${CMAKE_MATCH_1}")
  math(EXPR PELKO_VERSION_MINOR "${CMAKE_MATCH_2}")
  math(EXPR PELKO_VERSION_RELEASE "${CMAKE_MATCH_3}")
  math(EXPR PELKO_VERSION_BUILD "${CMAKE_MATCH_4}")
  foreach(_part IN ITEMS MAJOR MINOR RELEASE BUILD)
    if(PELKO_VERSION_${_part} GREATER 65535)
      message(FATAL_ERROR "pelko_embed_version(${target}): '${_version}' has a part above 65535")
    endif()
  endforeach()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionRecordData.cpp.in ${_out} @ONLY)
  target_sources(${target} PRIVATE ${_out})
endfunction()
