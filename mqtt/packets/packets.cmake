# MQTT packets as values (3.1, 3.1.1, 5): encoding, and decoding in any
# chunking; properties, reason codes, topics, UTF-8 and the protocol's text
# tables. Standard library only.
add_library(pelko_mqtt_packets STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTNames.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTPackets.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTPacketEncoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTPacketBody.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTPacketDecoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTProperties.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTReasonCodes.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTTopics.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Utf8.cpp)
target_include_directories(pelko_mqtt_packets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
pelko_warnings(pelko_mqtt_packets)
set_target_properties(pelko_mqtt_packets PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
