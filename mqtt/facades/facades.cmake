# The component's older surface over the session and the packets: the parser
# (uMQTT), the client (uMQTTComps), the stores, the byte stream and the tagged
# lists. Standard library only.
add_library(pelko_mqtt_facades STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/ByteStream.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTStores.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TaggedTextList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uMQTT.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uMQTTComps.cpp)
target_include_directories(pelko_mqtt_facades PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_mqtt_facades PUBLIC pelko_mqtt_session)
pelko_warnings(pelko_mqtt_facades)
set_target_properties(pelko_mqtt_facades PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
