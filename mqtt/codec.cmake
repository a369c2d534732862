# The MQTT 3.1 codec over the packet values: standard library only.
add_library(pelko_mqtt_codec STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/ByteStream.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTTopics.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TaggedTextList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uMQTT.cpp)
target_include_directories(pelko_mqtt_codec PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The codec is an adapter over the packet values.
target_link_libraries(pelko_mqtt_codec PUBLIC pelko_mqtt_packets)
target_link_libraries(pelko_mqtt_codec PUBLIC pelko_mqtt_utf8)
pelko_warnings(pelko_mqtt_codec)
set_target_properties(pelko_mqtt_codec PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)

# The one UTF-8 decoder, shared by the codec and the packet values.
add_library(pelko_mqtt_utf8 STATIC ${CMAKE_CURRENT_SOURCE_DIR}/Utf8.cpp)
target_include_directories(pelko_mqtt_utf8 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
pelko_warnings(pelko_mqtt_utf8)
set_target_properties(pelko_mqtt_utf8 PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
