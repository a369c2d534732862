# Unit tests of the I/O-free session: inputs in, actions out.
add_executable(test_mqtt_session ${CMAKE_CURRENT_SOURCE_DIR}/SessionTest.cpp)
target_link_libraries(test_mqtt_session PRIVATE pelko_mqtt_facades GTest::gtest GTest::gtest_main)
pelko_warnings(test_mqtt_session)
set_target_properties(test_mqtt_session PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
gtest_discover_tests(test_mqtt_session TEST_PREFIX "mqtt_session." DISCOVERY_TIMEOUT 60)
# The session at MQTT 5.
add_executable(test_mqtt_session_v5 ${CMAKE_CURRENT_SOURCE_DIR}/SessionV5Test.cpp)
target_link_libraries(test_mqtt_session_v5 PRIVATE pelko_mqtt_facades GTest::gtest GTest::gtest_main)
pelko_warnings(test_mqtt_session_v5)
set_target_properties(test_mqtt_session_v5 PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
gtest_discover_tests(test_mqtt_session_v5 TEST_PREFIX "mqtt_session_v5." DISCOVERY_TIMEOUT 60)
