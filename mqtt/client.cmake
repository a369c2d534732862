# The MQTT client component: stores, session, messaging. Standard library only.
add_library(pelko_mqtt_client STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTStores.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uMQTTComps.cpp)
target_include_directories(pelko_mqtt_client PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_mqtt_client PUBLIC pelko_mqtt_codec)
pelko_warnings(pelko_mqtt_client)
set_target_properties(pelko_mqtt_client PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
