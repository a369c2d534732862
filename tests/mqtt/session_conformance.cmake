# The session held to the client's rules of MQTT 3.1.1, case by case (docs/conformance.md).
add_executable(test_mqtt_session_conformance ${CMAKE_CURRENT_SOURCE_DIR}/SessionConformanceTest.cpp)
target_link_libraries(test_mqtt_session_conformance PRIVATE pelko_mqtt_facades GTest::gtest GTest::gtest_main)
pelko_warnings(test_mqtt_session_conformance)
set_target_properties(test_mqtt_session_conformance PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
gtest_discover_tests(test_mqtt_session_conformance TEST_PREFIX "mqtt_session_conformance." DISCOVERY_TIMEOUT 60)
# The same for MQTT 5.
add_executable(test_mqtt_session_conformance_v5 ${CMAKE_CURRENT_SOURCE_DIR}/SessionConformanceV5Test.cpp)
target_link_libraries(test_mqtt_session_conformance_v5 PRIVATE pelko_mqtt_facades GTest::gtest GTest::gtest_main)
pelko_warnings(test_mqtt_session_conformance_v5)
set_target_properties(test_mqtt_session_conformance_v5 PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
gtest_discover_tests(test_mqtt_session_conformance_v5 TEST_PREFIX "mqtt_session_conformance_v5." DISCOVERY_TIMEOUT 60)
