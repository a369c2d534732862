# pelko-mqtt, the command-line twin of the window.

# Option parsing on its own, so that tests can reach it.
add_library(pelko_cli_options STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/CliOptions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliFormat.cpp)
target_include_directories(pelko_cli_options PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_cli_options PUBLIC pelko_mqtt_facades pelko_platform_link pelko_record)
pelko_warnings(pelko_cli_options)

add_executable(pelko-mqtt
  ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliSession.h
  ${CMAKE_CURRENT_SOURCE_DIR}/CliSession.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliSub.h
  ${CMAKE_CURRENT_SOURCE_DIR}/CliSub.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliPub.h
  ${CMAKE_CURRENT_SOURCE_DIR}/CliPub.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliReplay.h
  ${CMAKE_CURRENT_SOURCE_DIR}/CliReplay.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliRr.h
  ${CMAKE_CURRENT_SOURCE_DIR}/CliRr.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliInput.h
  ${CMAKE_CURRENT_SOURCE_DIR}/CliInput.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliOutput.h
  ${CMAKE_CURRENT_SOURCE_DIR}/CliOutput.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliSignals.h
  ${CMAKE_CURRENT_SOURCE_DIR}/CliSignals.cpp)
target_link_libraries(pelko-mqtt PRIVATE pelko_cli_options pelko_platform_link pelko_platform_version Qt6::Core Qt6::Network)
pelko_embed_version(pelko-mqtt)
pelko_warnings(pelko-mqtt)
