# The MQTT 3.1 codec over the packet values: standard library only.
add_library(pelko_mqtt_codec STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/ByteStream.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTTopics.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TaggedTextList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uMQTT.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Utf8.cpp)
target_include_directories(pelko_mqtt_codec PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The codec is an adapter over the packet values.
target_link_libraries(pelko_mqtt_codec PUBLIC pelko_mqtt_packets)
pelko_warnings(pelko_mqtt_codec)
set_target_properties(pelko_mqtt_codec PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
