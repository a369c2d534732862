# Unit tests of the packet values: encoding, decoding in any chunking, and
# agreement with the codec's encoder and receive parser.
add_executable(test_mqtt_packets
  ${CMAKE_CURRENT_SOURCE_DIR}/CodecTrace.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PacketTrace.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PacketEncoderTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PacketDecoderTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PacketV5Test.cpp)
target_link_libraries(test_mqtt_packets PRIVATE pelko_mqtt_facades GTest::gtest GTest::gtest_main)
set_target_properties(test_mqtt_packets PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
pelko_warnings(test_mqtt_packets)
gtest_discover_tests(test_mqtt_packets TEST_PREFIX "mqtt_packets." DISCOVERY_TIMEOUT 60)
