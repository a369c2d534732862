# The client on the Qt link at each protocol level against mosquitto and aedes.
add_executable(test_platform_link_protocol ${CMAKE_CURRENT_SOURCE_DIR}/ProtocolLevelBrokerTest.cpp)
target_link_libraries(test_platform_link_protocol PRIVATE pelko_platform_link pelko_test_support GTest::gtest)
pelko_warnings(test_platform_link_protocol)
include(GoogleTest)
gtest_discover_tests(test_platform_link_protocol TEST_PREFIX "platform_link_protocol." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
