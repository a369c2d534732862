# MQTT packets as values (3.1, 3.1.1, 5): encoding, and decoding in any chunking. Standard library only.
add_library(pelko_mqtt_packets STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTPackets.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTPacketEncoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTPacketBody.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTPacketDecoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTProperties.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTReasonCodes.cpp)
target_include_directories(pelko_mqtt_packets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_mqtt_packets PUBLIC pelko_mqtt_utf8)
pelko_warnings(pelko_mqtt_packets)
set_target_properties(pelko_mqtt_packets PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
