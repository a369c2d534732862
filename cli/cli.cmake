# pelko-mqtt, the command-line twin of the window: no Qt, the session driven
# over Boost.Asio (cli/link).

# Option parsing on its own, so that tests can reach it.
add_library(pelko_cli_options STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/CliOptions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliFormat.cpp)
target_include_directories(pelko_cli_options PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_cli_options PUBLIC pelko_mqtt_facades pelko_record)
set_target_properties(pelko_cli_options PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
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
  ${CMAKE_CURRENT_SOURCE_DIR}/CliSignals.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CliTimer.h
  ${CMAKE_CURRENT_SOURCE_DIR}/CliTimer.cpp)
target_link_libraries(pelko-mqtt PRIVATE pelko_cli_options pelko_cli_link pelko_platform_version)
# A one-shot call from a script is mostly start-up: with the C++ library
# linked in, only what the tool uses of it is loaded (no relocation of all of
# libstdc++, no libm), which takes a third off the start and a megabyte off
# the peak memory. The package then depends on the C library and OpenSSL alone.
option(PELKO_TOOL_STATIC_CXX "Link the C++ library into pelko-mqtt" ON)
if(PELKO_TOOL_STATIC_CXX AND NOT PELKO_SANITIZE)
  target_link_options(pelko-mqtt PRIVATE -static-libstdc++ -static-libgcc)
endif()
set_target_properties(pelko-mqtt PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
pelko_embed_version(pelko-mqtt)
pelko_warnings(pelko-mqtt)
