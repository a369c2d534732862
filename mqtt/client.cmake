# The MQTT client: the I/O-free session, the stores and the component over
# them. Standard library only.
add_library(pelko_mqtt_client STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTStatus.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTSession.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTStores.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uMQTTComps.cpp)
target_include_directories(pelko_mqtt_client PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_mqtt_client PUBLIC pelko_mqtt_packets pelko_mqtt_codec)
pelko_warnings(pelko_mqtt_client)
set_target_properties(pelko_mqtt_client PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
