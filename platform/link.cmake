# The client's link (TCP, TLS, WebSocket) and timers over Qt, and a ready client on them.
add_library(pelko_platform_link STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/QtLinkBase.h
  ${CMAKE_CURRENT_SOURCE_DIR}/QtLinkBase.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QtLink.h
  ${CMAKE_CURRENT_SOURCE_DIR}/QtLink.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QtWebSocketLink.h
  ${CMAKE_CURRENT_SOURCE_DIR}/QtWebSocketLink.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QtSwitchLink.h
  ${CMAKE_CURRENT_SOURCE_DIR}/QtSwitchLink.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LinkTlsSetup.h
  ${CMAKE_CURRENT_SOURCE_DIR}/LinkTlsSetup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LinkProxy.h
  ${CMAKE_CURRENT_SOURCE_DIR}/LinkProxy.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QtTimerHost.h
  ${CMAKE_CURRENT_SOURCE_DIR}/QtTimerHost.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QtMQTTClient.h
  ${CMAKE_CURRENT_SOURCE_DIR}/QtMQTTClient.cpp)
target_include_directories(pelko_platform_link PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelko_platform_link PUBLIC pelko_mqtt_facades Qt6::Core Qt6::Network Qt6::WebSockets)
pelko_warnings(pelko_platform_link)
