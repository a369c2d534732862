# A long inbound QoS 2 stream through the client, identifiers wrapping, in random chunks.
add_executable(test_mqtt_client_qos2_stream ${CMAKE_CURRENT_SOURCE_DIR}/ClientQos2StreamTest.cpp)
target_link_libraries(test_mqtt_client_qos2_stream PRIVATE pelko_mqtt_facades GTest::gtest GTest::gtest_main)
pelko_warnings(test_mqtt_client_qos2_stream)
set_target_properties(test_mqtt_client_qos2_stream PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
gtest_discover_tests(test_mqtt_client_qos2_stream TEST_PREFIX "mqtt_client_qos2_stream." DISCOVERY_TIMEOUT 60)
