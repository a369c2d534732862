# The I/O-free session over the packets: inputs in, actions out; its options,
# states and statuses, and the link and timer interfaces a driver implements.
# Standard library only.
add_library(pelko_mqtt_session STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTStatus.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTSession.cpp)
target_include_directories(pelko_mqtt_session PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_mqtt_session PUBLIC pelko_mqtt_packets)
pelko_warnings(pelko_mqtt_session)
set_target_properties(pelko_mqtt_session PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
