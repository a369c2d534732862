# Unit tests of the client component on a scripted link and scripted timers.
add_executable(test_mqtt_client
  ${CMAKE_CURRENT_SOURCE_DIR}/ClientFakes.h
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTStoresTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTSubscriptionTagTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ClientLifecycleTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ClientMessagingTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ClientOutcomesTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ClientProtocolTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ClientSeamsTest.cpp)
target_link_libraries(test_mqtt_client PRIVATE pelko_mqtt_facades GTest::gtest GTest::gtest_main)
pelko_warnings(test_mqtt_client)
set_target_properties(test_mqtt_client PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
include(GoogleTest)
gtest_discover_tests(test_mqtt_client TEST_PREFIX "mqtt_client." DISCOVERY_TIMEOUT 60)
