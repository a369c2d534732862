# Delivery guarantees of the session where session state, re-sending and
# re-entrant handlers meet.
add_executable(test_mqtt_session_delivery ${CMAKE_CURRENT_SOURCE_DIR}/SessionDeliveryTest.cpp)
target_link_libraries(test_mqtt_session_delivery PRIVATE pelko_mqtt_facades GTest::gtest GTest::gtest_main)
target_include_directories(test_mqtt_session_delivery PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
pelko_warnings(test_mqtt_session_delivery)
set_target_properties(test_mqtt_session_delivery PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
gtest_discover_tests(test_mqtt_session_delivery TEST_PREFIX "mqtt_session_delivery." DISCOVERY_TIMEOUT 60)
