# The free routines the window uses, one header per topic.
add_library(pelko_util STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/RegistryValues.h
  ${CMAKE_CURRENT_SOURCE_DIR}/RegistryValues.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VersionText.h
  ${CMAKE_CURRENT_SOURCE_DIR}/VersionText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Scrambler.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Scrambler.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/InputHistory.h
  ${CMAKE_CURRENT_SOURCE_DIR}/InputHistory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MsgDialog.h
  ${CMAKE_CURRENT_SOURCE_DIR}/MsgDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/StayOnTop.h
  ${CMAKE_CURRENT_SOURCE_DIR}/StayOnTop.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MsgDialogPlacement.h
  ${CMAKE_CURRENT_SOURCE_DIR}/MsgDialogPlacement.cpp)
target_include_directories(pelko_util PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_util PUBLIC Qt6::Widgets pelko_platform_settings pelko_platform_version)
pelko_warnings(pelko_util)
