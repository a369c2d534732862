# Unit tests of the MQTT codec.
add_executable(test_mqtt_codec
  ${CMAKE_CURRENT_SOURCE_DIR}/CodecTrace.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CodecEncoderTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CodecParserTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CodecTypesTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CodecDupTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MQTTTopicsTest.cpp)
target_link_libraries(test_mqtt_codec PRIVATE pelko_mqtt_facades GTest::gtest GTest::gtest_main)
set_target_properties(test_mqtt_codec PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
pelko_warnings(test_mqtt_codec)
gtest_discover_tests(test_mqtt_codec TEST_PREFIX "mqtt_codec." DISCOVERY_TIMEOUT 60)
